/*
 * Gives Lua control over resource downloads that go on while the game is played. Scripts get the
 * manager from GetInstance, choose with StartPlayAndDown how much is fetched in the background,
 * and follow progress through the size and completion queries. A single file needed sooner is
 * requested by name with LoadHoxFixFile, which answers through a callback. That wrapper also turns
 * the native event into an integer and a byte string that Lua can receive.
 */
#include "shell/hotfix/HotFixManager.h"

#include "engine/io/Files.h"
#include "lua/engine/Types.h"
#include "shell/events/EventUtils.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindHotFixManager(const lua::bind::Namespace& ns) {
  using hotfix::HotFixManager;
  ns.Class<HotFixManager, engine::Behaviour>("HotFixManager")
      .Doc("The resource update; after start-up the way to play while downloading")
      .Static("GetInstance", [] { return &HotFixManager::GetInstance(); })
      .Doc("() -> HotFixManager", "the one instance (on the object \"HitFixManager\", made on first use)")
      .Static("GetSizeString", [](double size) { return HotFixManager::GetSizeString(size); })
      .Doc("(size: number) -> string", "a byte count as the launcher shows it (\"1.5KB\", \"3.00GB\")")
      .Method("LuaPlayAndDownEvent",
              [](HotFixManager& m, shell::EventUtils::EventWithInt evt) { m.LuaPlayAndDownEvent(std::move(evt)); })
      .Doc("(evt: function(code: integer))",
           "called when background downloading stops on a failure: 1 storing failed, 2 a download failed")
      .Method("StartPlayAndDown", &HotFixManager::StartPlayAndDown)
      .Doc("(level: integer)",
           "sets how far background downloading goes (0 none, 1 requested files, 2 also quiet-marked, 3 also "
           "wanted-soon, 4 everything) and starts it")
      .Method("IsHotFixFile", &HotFixManager::IsHotFixFile)
      .Doc("(name: string) -> boolean", "the hashed file name is still waiting to be downloaded")
      .Method("LoadHoxFixFile",
              [](HotFixManager& m, const std::string& name, std::function<void(int, const std::string&)> evt) {
                // name and evt are stored in the callback by value, as it may run after this
                // function has returned and its parameters are gone.
                m.LoadHoxFixFile(name,
                                 [name, evt = std::move(evt)](hotfix::HotFixEvent e, const std::vector<std::uint8_t>*) {
                                   // Calling an empty std::function would throw, so without a
                                   // callback the file is still fetched and the answer is simply
                                   // not delivered.
                                   if (!evt) return;
                                   std::string bytes;
                                   // For any event but Complete, bytes stays empty and only the
                                   // code tells the script what happened.
                                   if (e == hotfix::HotFixEvent::Complete) {
                                     // A failed read must not throw into the manager's download
                                     // code. It leaves bytes empty while the event stays Complete,
                                     // so a script can receive code 0 with an empty string.
                                     try {
                                       // The content is read back from the stored file; the byte
                                       // pointer that comes with the event is not used. The path
                                       // is joined without a separator, so PersistentDataPath has
                                       // to end in one.
                                       bytes = engine::io::ReadText(AssetDataPath::PersistentDataPath + name);
                                     } catch (const std::exception&) {
                                     }
                                   }
                                   // Called outside the try block, so an exception from the
                                   // script's function is not swallowed by the catch above.
                                   evt(static_cast<int>(e), bytes);
                                 });
              })
      .Doc("(name: string, evt: function(evt: integer, bytes: string))",
           "fetches a pending file first; evt gets 0 and the file's bytes once it is stored, 1 and \"\" when it "
           "failed or is not pending")
      .Method("SequenceHoxFixFile", &HotFixManager::SequenceHoxFixFile)
      .Doc("(name: string, sequence: boolean)",
           "marks a pending file as wanted soon (true) or for quiet download (false)")
      .Method("IsHoxFixComplete", &HotFixManager::IsHoxFixComplete)
      .Doc("() -> boolean", "nothing is left to download in the background")
      .Method("HoxFixSize", &HotFixManager::HoxFixSize)
      .Doc("() -> number", "bytes of the background set stored so far")
      .Method("HoxFixTotalSize", &HotFixManager::HoxFixTotalSize)
      .Doc("() -> number", "bytes of the background set (levels 0 and 1)")
      .Method("HoxFixEquence2Size", &HotFixManager::HoxFixEquence2Size)
      .Doc("() -> number", "bytes stored of the files wanted soon")
      .Method("HoxFixEquence2TotalSize", &HotFixManager::HoxFixEquence2TotalSize)
      .Doc("() -> number", "bytes of the level-0 files")
      .Method("IsHoxFixPlayAndDown", &HotFixManager::IsHoxFixPlayAndDown)
      .Doc("() -> boolean", "background downloading is running")
      .Method("IsMaJia", &HotFixManager::IsMaJia)
      .Doc("(sMd5: string) -> boolean", "the hashed file name belongs to the alternate skin");
}

}  // namespace shell::luaapi
