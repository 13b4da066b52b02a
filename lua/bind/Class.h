#pragma once
// Registration: namespaces, classes, enums.
//
//   auto g = context.Global();
//   g.Class<::engine::Vector3>("Vector3")
//       .Constructor<>()
//       .Constructor<float, float, float>()
//       .Property("x", &::engine::Vector3::x)                  // field: get/set
//       .Property("magnitude", &::engine::Vector3::Magnitude)  // getter: get
//       .Method("Set", [](::engine::Vector3& v, float x, float y, float z) { v = {x, y, z}; })
//       .Static("Dot", &::engine::Vector3::Dot)
//       .StaticProperty("zero", [] { return ::engine::Vector3::Zero(); })
//       .Meta("__add", [](::engine::Vector3 a, ::engine::Vector3 b) { return a + b; });
//   context.Namespace("Glazier").Class<RoleVision, ::engine::Behaviour>("RoleVision") ...;
//   g.Enum<OperatingSystem>("OperatingSystem").Value("Editor", OperatingSystem::Editor) ...;
//
// The same name registered twice makes an overload set, resolved by argument
// count and types in registration order (register the most specific first).
// Register a base class before its derived classes; members added to a base
// later still reach them.
#include "lua/bind/Function.h"

#include <string>
#include <typeindex>

namespace lua::bind {

// Non-template parts (Class.cpp).
namespace detail {
ClassInfo& CreateClass(Context& ctx, const std::string& ns, const std::string& name, int typeId, std::type_index type,
                       ClassKind kind, ClassInfo* base);
void AddFunction(Context& ctx, ClassInfo& info, const std::string& name, Binding& binding, bool isStatic);
void AddProperty(Context& ctx, ClassInfo& info, const std::string& name, PropertyInfo& property, bool isStatic);
void AddConstructor(Context& ctx, ClassInfo& info, Binding& binding);
void AddMeta(Context& ctx, ClassInfo& info, const std::string& name, Binding& binding);
void AddConstant(Context& ctx, ClassInfo& info, const std::string& name);  // value on top, popped
void PushNamespaceTable(Context& ctx, const std::string& dotted);          // creates missing tables
std::string Qualify(const std::string& ns, const std::string& name);
void FinishEnum(Context& ctx, EnumInfo& info, const std::string& ns, const std::string& name);
}  // namespace detail

template <class G, class S, bool kInstance>
struct PropertyOf : PropertyInfo {
  G g;
  S s;
  PropertyOf(std::string qualified, G getter, S setter) : g(std::move(getter)), s(std::move(setter)) {
    name = std::move(qualified);
    if constexpr (!std::is_same_v<G, std::nullptr_t>) get = &Get;
    if constexpr (!std::is_same_v<S, std::nullptr_t>) set = &Set;
  }
  static int Get(lua_State* L, const PropertyInfo* p) {
    try {
      return Invoke<kInstance, G>(L, static_cast<const PropertyOf*>(p)->g, kInstance ? 1 : lua_gettop(L) + 1,
                                  ArgInfo{p->name.c_str(), 1});
    } catch (...) {
      RaiseCurrentException(L, p->name.c_str());
    }
  }
  // Instance: self at 1, value at 2 (the key is removed). Static: value at 3.
  static int Set(lua_State* L, const PropertyInfo* p) {
    try {
      if constexpr (!std::is_same_v<S, std::nullptr_t>) {
        Invoke<kInstance, S>(L, static_cast<const PropertyOf*>(p)->s, kInstance ? 1 : 3, ArgInfo{p->name.c_str(), -1});
      }
      return 0;
    } catch (...) {
      RaiseCurrentException(L, p->name.c_str());
    }
  }
};

template <class T, class Base = void>
class ClassBuilder {
 public:
  ClassBuilder(Context& ctx, const std::string& ns, const std::string& name) : ctx_(ctx) {
    static_assert(!std::is_same_v<T, Base>);
    ClassInfo* base = nullptr;
    if constexpr (!std::is_void_v<Base>) {
      static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
      base = ctx.FindClass(TypeIdOf<Base>());
      if (base == nullptr) throw std::logic_error("register the base class before " + name);
    }
    constexpr ClassKind kind = ValueType<T>::value ? ClassKind::Value
                               : kIsHandleClass<T> ? ClassKind::Handle
                                                   : ClassKind::Shared;
    info_ = &detail::CreateClass(ctx, ns, name, TypeIdOf<T>(), typeid(T), kind, base);
    info_->valueSize = sizeof(T);
    if constexpr (!std::is_void_v<Base>) {
      info_->toBase = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
    }
    if constexpr (kind == ClassKind::Value) {
      info_->fromBox = [](void* box) { return box; };
    } else if constexpr (kind == ClassKind::Shared) {
      info_->fromBox = [](void* box) { return static_cast<SharedBox*>(box)->ptr; };
      if constexpr (std::is_polymorphic_v<T>) {
        info_->fromMostDerived = [](void* p) -> void* { return static_cast<T*>(p); };
      }
    } else {
      using Traits = HandleTraits<T>;
      using Handle = decltype(Traits::Make(static_cast<T*>(nullptr)));
      info_->fromBox = [](void* box) -> void* {
        auto* root = Traits::Resolve(*static_cast<const Handle*>(box));
        return root ? static_cast<T*>(root) : nullptr;
      };
      info_->castRoot = [](void* root) -> void* { return dynamic_cast<T*>(static_cast<typename Traits::Root*>(root)); };
    }
  }

  // Constructors: the class table called as a function.
  template <class... A>
  ClassBuilder& Constructor() {
    return Constructor([](A... args) { return Make(std::forward<A>(args)...); });
  }
  // A factory: returns T (value types), std::shared_ptr<T> or T*.
  template <class F>
  ClassBuilder& Constructor(F factory) {
    auto& b = ctx_.Own(std::make_unique<BindingOf<F, false>>(info_->name, std::move(factory), 2));
    detail::AddConstructor(ctx_, *info_, b);
    last_ = "()";
    return *this;
  }

  // An instance method: a member function, or a callable whose first
  // parameter is the object (T&, const T&, T*).
  template <class F>
  ClassBuilder& Method(const std::string& name, F f) {
    auto& b = ctx_.Own(std::make_unique<BindingOf<F, true>>(info_->name + "." + name, std::move(f), 1));
    detail::AddFunction(ctx_, *info_, name, b, false);
    last_ = "." + name;
    return *this;
  }
  template <auto F>
  ClassBuilder& Method(const std::string& name) {
    return Method(name, Fn<F>{});
  }
  // A static method, called on the class table with a dot.
  template <class F>
  ClassBuilder& Static(const std::string& name, F f) {
    auto& b = ctx_.Own(std::make_unique<BindingOf<F, false>>(info_->name + "." + name, std::move(f), 1));
    detail::AddFunction(ctx_, *info_, name, b, true);
    last_ = "." + name;
    return *this;
  }
  template <auto F>
  ClassBuilder& Static(const std::string& name) {
    return Static(name, Fn<F>{});
  }
  // An operator or other metamethod ("__add", "__eq", "__tostring", ...);
  // operands from the first argument on, overloads allowed.
  template <class F>
  ClassBuilder& Meta(const std::string& name, F f) {
    auto& b = ctx_.Own(std::make_unique<BindingOf<F, false>>(info_->name + "." + name, std::move(f), 1));
    detail::AddMeta(ctx_, *info_, name, b);
    last_ = "." + name;
    return *this;
  }

  // Properties. A data member is get/set; a getter alone is get; pass
  // nullptr as the getter for a write-only property.
  template <class G>
  ClassBuilder& Property(const std::string& name, G getter) {
    if constexpr (std::is_member_object_pointer_v<G>) {
      using M = std::remove_cvref_t<decltype(std::declval<T&>().*std::declval<G>())>;
      return Property(
          name, [getter](const T& self) -> const M& { return self.*getter; },
          [getter](T& self, const M& v) { self.*getter = v; });
    } else {
      return AddProperty(name, std::move(getter), nullptr, false);
    }
  }
  template <class G, class S>
  ClassBuilder& Property(const std::string& name, G getter, S setter) {
    return AddProperty(name, std::move(getter), std::move(setter), false);
  }
  // Static properties: a getter R() and a setter void(V); a pointer to a
  // variable is get/set (ReadOnly: get).
  template <class G>
  ClassBuilder& StaticProperty(const std::string& name, G getter) {
    return AddProperty(name, std::move(getter), nullptr, true);
  }
  template <class G, class S>
  ClassBuilder& StaticProperty(const std::string& name, G getter, S setter) {
    return AddProperty(name, std::move(getter), std::move(setter), true);
  }
  template <class V>
  ClassBuilder& StaticField(const std::string& name, V* variable) {
    return AddProperty(
        name, [variable]() -> const V& { return *variable; }, [variable](const V& v) { *variable = v; }, true);
  }
  template <class V>
  ClassBuilder& StaticReadOnly(const std::string& name, const V* variable) {
    return AddProperty(
        name, [variable]() -> const V& { return *variable; }, nullptr, true);
  }
  // A number or string stored in the class table itself (fastest to read).
  template <class V>
  ClassBuilder& Constant(const std::string& name, const V& value) {
    static_assert(std::is_arithmetic_v<V> || std::is_enum_v<V> || std::is_convertible_v<V, std::string_view>,
                  "constants are numbers or strings; use StaticProperty for values that scripts may change");
    lua::bind::Push(ctx_.L(), value);
    detail::AddConstant(ctx_, *info_, name);
    last_ = "." + name;
    return *this;
  }

  // Documents what was registered last (the class itself when nothing was
  // yet): its signature and a one-line meaning, for the script API reference.
  ClassBuilder& Doc(std::string signature, std::string meaning) {
    ctx_.SetDoc(info_->name + last_, MemberDoc{std::move(signature), std::move(meaning)});
    return *this;
  }
  ClassBuilder& Doc(std::string meaning) { return Doc({}, std::move(meaning)); }

  ClassInfo& info() const { return *info_; }

 private:
  template <class... A>
  static auto Make(A&&... args) {
    if constexpr (ValueType<T>::value) {
      if constexpr (std::is_constructible_v<T, A...>) {
        return T(std::forward<A>(args)...);
      } else {
        return T{std::forward<A>(args)...};  // an aggregate
      }
    } else if constexpr (kIsHandleClass<T>) {
      static_assert(sizeof(T) == 0, "engine objects are created by a factory: Constructor(f)");
    } else {
      return std::make_shared<T>(std::forward<A>(args)...);
    }
  }

  template <class G, class S>
  ClassBuilder& AddProperty(const std::string& name, G getter, S setter, bool isStatic) {
    PropertyInfo* p;
    if (isStatic) {
      p = &ctx_.Own(
          std::make_unique<PropertyOf<G, S, false>>(info_->name + "." + name, std::move(getter), std::move(setter)));
    } else {
      p = &ctx_.Own(
          std::make_unique<PropertyOf<G, S, true>>(info_->name + "." + name, std::move(getter), std::move(setter)));
    }
    detail::AddProperty(ctx_, *info_, name, *p, isStatic);
    last_ = "." + name;
    return *this;
  }

  Context& ctx_;
  ClassInfo* info_;
  std::string last_;  // ".member" or "()" registered last, for Doc
};

template <class E>
class EnumBuilder {
 public:
  EnumBuilder(Context& ctx, std::string ns, std::string name)
      : ctx_(ctx),
        ns_(std::move(ns)),
        name_(std::move(name)),
        info_(&ctx.AddEnum(TypeIdOf<E>(), detail::Qualify(ns_, name_))) {}
  ~EnumBuilder() noexcept(false) { detail::FinishEnum(ctx_, *info_, ns_, name_); }
  EnumBuilder(const EnumBuilder&) = delete;
  EnumBuilder& operator=(const EnumBuilder&) = delete;

  EnumBuilder& Value(const std::string& name, E value) {
    info_->names[static_cast<std::int64_t>(value)] = name;
    return *this;
  }
  EnumBuilder& Doc(std::string meaning) {
    ctx_.SetDoc(info_->name, MemberDoc{{}, std::move(meaning)});
    return *this;
  }

 private:
  Context& ctx_;
  std::string ns_, name_;
  EnumInfo* info_;
};

class Namespace {
 public:
  Namespace(Context* ctx, std::string dotted) : ctx_(ctx), path_(std::move(dotted)) {}
  const std::string& path() const { return path_; }
  Context& context() const { return *ctx_; }
  Namespace Child(const std::string& name) const;
  void Touch() const;  // makes sure the table exists and is listed

  template <class T, class Base = void>
  ClassBuilder<T, Base> Class(const std::string& name) const {
    return ClassBuilder<T, Base>(*ctx_, path_, name);
  }
  template <class E>
  EnumBuilder<E> Enum(const std::string& name) const {
    return EnumBuilder<E>(*ctx_, path_, name);
  }
  // Documents a name of this namespace (the namespace itself with "").
  const Namespace& Doc(const std::string& name, std::string signature, std::string meaning) const {
    ctx_->SetDoc(name.empty() ? path_ : detail::Qualify(path_, name),
                 MemberDoc{std::move(signature), std::move(meaning)});
    return *this;
  }
  // A plain function in this namespace's table.
  template <class F>
  const Namespace& Function(const std::string& name, F f) const {
    auto& b = ctx_->Own(std::make_unique<BindingOf<F, false>>(detail::Qualify(path_, name), std::move(f), 1));
    SetFunction(name, b);
    return *this;
  }

 private:
  void SetFunction(const std::string& name, Binding& b) const;
  Context* ctx_;
  std::string path_;
};

}  // namespace lua::bind
