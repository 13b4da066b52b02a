#pragma once
#include <string>
#include <vector>

namespace engine {

class Transform;
class GameObject;

// A loaded scene: its root objects in order. Objects marked to survive scene
// loads live in the scene "DontDestroyOnLoad".
class Scene {
 public:
  Scene(int handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  int handle() const { return handle_; }
  const std::string& name() const { return name_; }
  int rootCount() const { return static_cast<int>(roots_.size()); }
  std::vector<GameObject*> GetRootGameObjects() const;
  bool isLoaded() const { return loaded_; }

 private:
  friend class World;
  friend class Transform;
  friend class GameObject;
  int handle_;
  std::string name_;
  bool loaded_ = true;
  std::vector<Transform*> roots_;
};

}  // namespace engine
