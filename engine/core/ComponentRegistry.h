#pragma once
// Component types by name: scripts and templates add components by type name
// and set their fields by name; Instantiate copies registered components.
// Types are registered explicitly by the init function of the layer that owns
// them (engine::RegisterCoreComponents() for engine/core).
#include "engine/core/GameObject.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Shapes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>

namespace engine {

// Registers the engine/core component types (Transform, Behaviour).
void RegisterCoreComponents();

using FieldValue =
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Vector2, Vector3, Vector4, Quaternion, Color>;

const char* FieldValueTypeName(const FieldValue& v);

struct ComponentType {
  std::string name;
  std::type_index type{typeid(void)};
  std::function<std::unique_ptr<Component>()> create;                 // null: cannot be added by name
  std::function<std::unique_ptr<Component>(const Component&)> clone;  // null: cannot be copied
  std::function<bool(const Component&)> isa;
  std::map<std::string, std::function<void(Component&, const FieldValue&)>, std::less<>> fields;
};

class ComponentRegistry {
 public:
  template <class T>
  class Builder {
   public:
    explicit Builder(ComponentType& t) : type_(t) {}
    // A field set from a template or a script by name.
    template <class M>
    Builder& Field(std::string name, M T::*member) {
      std::string typeName = type_.name;
      type_.fields[name] = [member, name, typeName](Component& c, const FieldValue& v) {
        static_cast<T&>(c).*member = Convert<M>(v, typeName, name);
      };
      return *this;
    }
    // A field set through a function (a property with side effects).
    template <class V>
    Builder& Setter(std::string name, void (T::*set)(V)) {
      using M = std::decay_t<V>;
      std::string typeName = type_.name;
      type_.fields[name] = [set, name, typeName](Component& c, const FieldValue& v) {
        (static_cast<T&>(c).*set)(Convert<M>(v, typeName, name));
      };
      return *this;
    }

   private:
    ComponentType& type_;
  };

  template <class T>
  static Builder<T> Register(std::string name) {
    ComponentType& t = Add(name, typeid(T));
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      t.create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
    if constexpr (std::is_copy_constructible_v<T> && !std::is_abstract_v<T>)
      t.clone = [](const Component& c) {
        return std::unique_ptr<Component>(std::make_unique<T>(static_cast<const T&>(c)));
      };
    t.isa = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
    return Builder<T>(t);
  }

  static const ComponentType* Find(std::string_view name);
  static const ComponentType* FindFor(const Component& c);  // the exact type of c
  // Throws std::invalid_argument naming the type when it is unknown or cannot be made.
  static Component* Add(GameObject& go, std::string_view typeName);
  // The first component of go that is (or derives from) the named type.
  static Component* Get(const GameObject& go, std::string_view typeName);
  // Throws std::invalid_argument naming type and field on an unknown field or a wrong value type.
  static void SetField(Component& c, std::string_view field, const FieldValue& value);
  static std::unique_ptr<Component> Clone(const Component& c);
  static std::vector<std::string> Names();

  template <class M>
  static M Convert(const FieldValue& v, const std::string& type, const std::string& field) {
    if constexpr (std::is_same_v<M, bool>) {
      if (auto* b = std::get_if<bool>(&v)) return *b;
    } else if constexpr (std::is_integral_v<M> || std::is_enum_v<M>) {
      if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<M>(*i);
    } else if constexpr (std::is_floating_point_v<M>) {
      if (auto* d = std::get_if<double>(&v)) return static_cast<M>(*d);
      if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<M>(*i);
    } else if constexpr (std::is_constructible_v<FieldValue, M>) {
      if (auto* x = std::get_if<M>(&v)) return *x;
    }
    throw std::invalid_argument(type + "." + field + ": cannot take a value of type " + FieldValueTypeName(v));
  }

 private:
  friend void RegisterCoreComponents();
  static ComponentType& Add(const std::string& name, std::type_index type);
};

}  // namespace engine
