#include "shell/assets/GameUtils.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindGameUtils(const lua::bind::Namespace& ns) {
  auto builder = ns.Class<GameUtils>("GameUtils");
  builder
      .Static("ReadAllBytesByBundle",
              [](const std::string& path) {
                auto b = GameUtils::ReadAllBytesByBundle(path);
                return std::string(b.begin(), b.end());
              })
      .Static("UnLoadABBytes", &GameUtils::UnLoadABBytes)
      .Static("GetWWWFullPathByMd5",
              [](const std::string& path) {
                bool isMaJia = false;
                std::string url = GameUtils::GetWWWFullPathByMd5(path, isMaJia);
                return std::make_tuple(url, isMaJia);
              })
      .Static("ABDecryption",
              [](const std::string& bt, bool isMaJia) {
                auto out = GameUtils::ABDecryption(
                    std::span(reinterpret_cast<const std::uint8_t*>(bt.data()), bt.size()), isMaJia);
                return std::string(out.begin(), out.end());
              })
      .Static("AbKey", [](const std::string& bt) {
        std::vector<std::uint8_t> bytes(bt.begin(), bt.end());
        GameUtils::AbKey(bytes);
        return std::string(bytes.begin(), bytes.end());
      });
  BindGameUtilsGeneral(builder);
}

}  // namespace shell::luaapi
