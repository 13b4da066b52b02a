#pragma once
// Every scene object and component is an engine::Object with an id that is
// never reused: a Handle holds the id and reads as null once the object is
// destroyed, so no raw pointer has to outlive a frame.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace engine {

struct ObjectId {
  std::uint32_t index = 0;  // slot in the object table; 0 is never used
  std::uint32_t generation = 0;
  bool operator==(const ObjectId&) const = default;
  explicit operator bool() const { return index != 0; }
  // One number for scripts and logs; unique for the life of the process.
  std::int64_t Packed() const { return (static_cast<std::int64_t>(generation) << 32) | index; }
};

class NullObjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Object {
 public:
  Object();
  Object(const Object&);  // a copy is a new object with an id of its own
  Object& operator=(const Object&) { return *this; }
  virtual ~Object();

  ObjectId Id() const { return id_; }
  std::int64_t InstanceId() const { return id_.Packed(); }

  // Marked by Destroy: removed at the end of the frame, gets no more frame calls.
  bool IsPendingDestroy() const { return pendingDestroy_; }

  // The live object with this id, or null.
  static Object* Resolve(ObjectId id);
  static std::size_t LiveCount();

 protected:
  bool pendingDestroy_ = false;
  friend class World;

 private:
  ObjectId id_;
};

// A generation-checked reference to an Object of type T.
template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(const T* object) : id_(object ? object->Id() : ObjectId{}) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Handle(const Handle<U>& other) : id_(other.Id()) {}

  T* Get() const { return static_cast<T*>(Object::Resolve(id_)); }
  explicit operator bool() const { return Get() != nullptr; }
  T* operator->() const {
    T* p = Get();
    if (!p) throw NullObjectError("the object has been destroyed or was never set");
    return p;
  }
  T& operator*() const { return *operator->(); }
  ObjectId Id() const { return id_; }
  bool operator==(const Handle& o) const { return id_ == o.id_; }
  bool operator==(std::nullptr_t) const { return Get() == nullptr; }

 private:
  ObjectId id_;
};

}  // namespace engine
