#pragma once
// Lists the scripts share with the shell by reference: 0-based, list[i]
// reads and writes an element, #list and Count give the length, and changes
// are seen by the owner at once (AssetsList.Assets, DownLoader's static
// lists). Lua tables (1-based sequences) are accepted wherever a list is.
#include "lua/engine/Types.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lua::engine {

template <class E>
class ListRef {
 public:
  using Access = std::function<std::vector<E>*()>;
  // A list of its own.
  explicit ListRef(std::vector<E> items = {}) : own_(std::make_shared<std::vector<E>>(std::move(items))) {
    access_ = [o = own_] { return o.get(); };
  }
  // A view of a vector someone else owns; access returns null once the owner is gone.
  explicit ListRef(Access access) : access_(std::move(access)) {}

  std::vector<E>& items() const {
    std::vector<E>* v = access_();
    if (v == nullptr) throw std::runtime_error("the owner of this list was destroyed");
    return *v;
  }

 private:
  std::shared_ptr<std::vector<E>> own_;
  Access access_;
};

using StringList = ListRef<std::string>;
using ObjectList = ListRef<::engine::Handle<::engine::Object>>;

// Registered by the engine bindings; the shell's bindings return them.
void BindStringList(const lua::bind::Namespace& ns);
void BindObjectList(const lua::bind::Namespace& ns);

}  // namespace lua::engine
