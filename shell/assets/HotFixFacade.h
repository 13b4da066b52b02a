#pragma once
// What the bundle code asks of the resource update (play while downloading,
// alternate-skin files). The update subsystem installs its implementation;
// until then the default answers "nothing pending, no skin files".
#include <functional>
#include <memory>
#include <string>

namespace shell {

enum class HotFixEvent { Complete, Error };

class HotFixFacade {
 public:
  virtual ~HotFixFacade() = default;

  // The packaged copy of this hashed file name belongs to the alternate skin.
  virtual bool IsMaJia(const std::string& md5Name) {
    (void)md5Name;
    return false;
  }
  // There is a play-while-downloading component.
  virtual bool HasPlayAndDown() { return false; }
  // Play-while-downloading has nothing left to fetch.
  virtual bool IsComplete() { return true; }
  // This hashed file name is still waiting to be downloaded.
  virtual bool IsPending(const std::string& md5Name) {
    (void)md5Name;
    return false;
  }
  // Fetches a pending file now; done runs on the main thread, later.
  virtual void LoadHoxFixFile(const std::string& md5Name, std::function<void(HotFixEvent)> done) {
    (void)md5Name;
    done(HotFixEvent::Complete);
  }
  // Marks a pending file as wanted soon (true) or for quiet download (false).
  virtual void SequenceHoxFixFile(const std::string& md5Name, bool sequence) {
    (void)md5Name;
    (void)sequence;
  }

  static HotFixFacade& Get();
  // Null restores the default.
  static void Install(std::shared_ptr<HotFixFacade> facade);
};

}  // namespace shell
