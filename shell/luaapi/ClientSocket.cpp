#include "shell/net/ClientSocket.h"

#include "lua/bind/Ref.h"
#include "shell/luaapi/Surface.h"
#include "shell/net/SocketEncryption.h"

#include <stdexcept>

namespace shell::luaapi {

namespace {
// The locks are fixed objects: the scripts see a name for each, and
// replacing one would break mutual exclusion, so the setter refuses.
template <const char* kName>
void AddLocker(lua::bind::ClassBuilder<ClientSocket>& c) {
  c.StaticProperty(
      kName, [] { return std::string(kName); },
      [](const lua::bind::LuaRef&) { throw std::logic_error(std::string("ClientSocket.") + kName + " is read-only"); });
}
constexpr char kRecLocker[] = "RecLocker";
constexpr char kSendLocker[] = "SendLocker";
constexpr char kEventLocker[] = "EventLocker";
}  // namespace

void BindClientSocket(const lua::bind::Namespace& ns) {
  auto c = ns.Class<ClientSocket>("ClientSocket");
  // The instance lives for the process: the scripts hold it without owning it.
  c.Static("GetInstance",
           [] { return std::shared_ptr<ClientSocket>(std::shared_ptr<void>(), &ClientSocket::GetInstance()); })
      .Static("LogBytes", [](std::span<const std::uint8_t> bytes) { ClientSocket::LogBytes(bytes); })
      .Method("LuaDispatchEvent", &ClientSocket::LuaDispatchEvent)
      .Method("ReconnectionReviseProto",
              [](ClientSocket& s, std::vector<std::int64_t> serials) { s.ReconnectionReviseProto(std::move(serials)); })
      .Method("OnDestroy", &ClientSocket::OnDestroy)
      .Method("Connect", &ClientSocket::Connect)
      .Method("Closed", &ClientSocket::Closed)
      .Method("IsSuspendSend", &ClientSocket::IsSuspendSend)
      .Method("Send", [](ClientSocket& s, std::int64_t ul, std::int32_t id,
                         std::vector<std::uint8_t> bytes) { s.Send(ul, id, std::move(bytes)); })
      .Method("SendPriority", [](ClientSocket& s, std::int64_t ul, std::int32_t id,
                                 std::vector<std::uint8_t> bytes) { s.SendPriority(ul, id, std::move(bytes)); })
      .Method("ProtoCount", &ClientSocket::ProtoCount)
      .Method("ProtoClean", &ClientSocket::ProtoClean)
      .Method("ReconnectionRevise", &ClientSocket::ReconnectionRevise)
      .Method("Run", &ClientSocket::Run);
  AddLocker<kRecLocker>(c);
  AddLocker<kSendLocker>(c);
  AddLocker<kEventLocker>(c);

  // Offered to the scripts with the frames; byte arrays are Lua strings, so
  // XOR returns a new string.
  ns.Class<SocketEncryption>("SocketEncryption")
      .Static("DecryptXor", [](std::vector<std::uint8_t> bytes,
                               int keyIndex) { return std::move(SocketEncryption::DecryptXor(bytes, keyIndex)); })
      .Static("Encrypt", [](std::vector<std::uint8_t> bytes, std::vector<std::uint8_t> key,
                            std::vector<std::uint8_t> iv) { return SocketEncryption::Encrypt(bytes, key, iv); });
}

}  // namespace shell::luaapi
