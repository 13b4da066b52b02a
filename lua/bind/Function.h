#pragma once
// Calling C++ callables from Lua, with the argument conversions deduced at
// compile time from the callable's signature.
//
// Parameters:
//   lua_State*              the calling state; takes no Lua argument
//   T& (T a number, enum, string or value type, not the first parameter of
//       an instance method)  an out parameter: takes no Lua argument, its
//       final value is returned after the result
//   std::optional<T>        an optional argument (nil or absent)
//   anything else           one Lua argument, converted by Stack<T>
// A callable `int (lua_State*)` is a raw Lua function.
// Results: void (none), a value, or a std::tuple (several), then the out
// parameters.
#include "lua/bind/Ref.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace lua::bind {

// ---- signatures -----------------------------------------------------------

template <class R, class... A>
struct SignatureOf {
  using Result = R;
  using Params = std::tuple<A...>;
};

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> : SignatureOf<R, A...> {};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : SignatureOf<R, A...> {};
// Member functions take the object as their first parameter.
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> : SignatureOf<R, C&, A...> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> : SignatureOf<R, const C&, A...> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : SignatureOf<R, C&, A...> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : SignatureOf<R, const C&, A...> {};

// A functor's operator() is seen without its own object.
template <class M>
struct FunctorSig;
template <class R, class C, class... A>
struct FunctorSig<R (C::*)(A...)> : SignatureOf<R, A...> {};
template <class R, class C, class... A>
struct FunctorSig<R (C::*)(A...) const> : SignatureOf<R, A...> {};
template <class R, class C, class... A>
struct FunctorSig<R (C::*)(A...) noexcept> : SignatureOf<R, A...> {};
template <class R, class C, class... A>
struct FunctorSig<R (C::*)(A...) const noexcept> : SignatureOf<R, A...> {};

template <class F, class = void>
struct Sig : FnTraits<F> {};
template <class F>
struct Sig<F, std::void_t<decltype(&F::operator())>> : FunctorSig<decltype(&F::operator())> {};

template <class F>
using ParamsOf = typename Sig<F>::Params;
template <class F>
using ResultOf = typename Sig<F>::Result;

// ---- parameters -----------------------------------------------------------

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class D>
inline constexpr bool kIsOutType =
    std::is_arithmetic_v<D> || std::is_enum_v<D> || std::is_same_v<D, std::string> || ValueType<D>::value;

enum class ParamKind { State, Out, In, ObjectRef, ValueRef, SelfPointer };

template <class P, bool kSelf>
constexpr ParamKind KindOf() {
  using D = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<P, lua_State*>) {
    return ParamKind::State;
  } else if constexpr (!kSelf && std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>> &&
                       kIsOutType<D>) {
    return ParamKind::Out;
  } else if constexpr (std::is_reference_v<P> && kIsObjectClass<D>) {
    return ParamKind::ObjectRef;
  } else if constexpr (kSelf && std::is_pointer_v<D> && kIsObjectClass<std::remove_cv_t<std::remove_pointer_t<D>>>) {
    return ParamKind::SelfPointer;  // self is never nil
  } else if constexpr (std::is_reference_v<P> && ValueType<D>::value) {
    return ParamKind::ValueRef;  // refers into the userdata, no copy
  } else {
    return ParamKind::In;
  }
}

template <class P, ParamKind K>
struct Holder;

template <class P>
struct Holder<P, ParamKind::State> {
  lua_State* L;
  Holder(lua_State* S, int, const ArgInfo&) : L(S) {}
  lua_State* Get() { return L; }
};
template <class P>
struct Holder<P, ParamKind::Out> {
  std::remove_cvref_t<P> v{};
  Holder(lua_State*, int, const ArgInfo&) {}
  P Get() { return v; }
};
template <class P>
struct Holder<P, ParamKind::In> {
  using D = std::remove_cvref_t<P>;
  D v;
  Holder(lua_State* L, int idx, const ArgInfo& arg) : v(Stack<D>::Get(L, idx, arg)) {}
  D&& Get() { return std::move(v); }
};
template <class P>
struct Holder<P, ParamKind::ObjectRef> {
  using D = std::remove_cvref_t<P>;
  D* p;
  Holder(lua_State* L, int idx, const ArgInfo& arg) : p(static_cast<D*>(ToObject(L, idx, ClassOf<D>(L), false, arg))) {}
  P Get() { return *p; }
};
template <class P>
struct Holder<P, ParamKind::SelfPointer> {
  using D = std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<P>>>;
  D* p;
  Holder(lua_State* L, int idx, const ArgInfo& arg) : p(static_cast<D*>(ToObject(L, idx, ClassOf<D>(L), false, arg))) {}
  P Get() { return p; }
};
template <class P>
struct Holder<P, ParamKind::ValueRef> {
  using D = std::remove_cvref_t<P>;
  D* p;
  Holder(lua_State* L, int idx, const ArgInfo& arg) : p(&Stack<D>::Ref(L, idx, arg)) {}
  P Get() { return *p; }
};

template <class P, bool kSelf>
using HolderOf = Holder<P, KindOf<P, kSelf>()>;

template <class P, bool kSelf>
inline constexpr bool kConsumes = KindOf<P, kSelf>() != ParamKind::State&& KindOf<P, kSelf>() != ParamKind::Out;

template <class P, bool kSelf>
bool MatchParam(lua_State* L, int idx) {
  using D = std::remove_cvref_t<P>;
  constexpr ParamKind k = KindOf<P, kSelf>();
  if constexpr (k == ParamKind::State || k == ParamKind::Out) {
    return true;
  } else if constexpr (k == ParamKind::ObjectRef) {
    return IsObject(L, idx, ClassOf<D>(L), false);
  } else if constexpr (k == ParamKind::SelfPointer) {
    return IsObject(L, idx, ClassOf<std::remove_cv_t<std::remove_pointer_t<D>>>(L), false);
  } else {
    return Stack<D>::Is(L, idx);
  }
}

// ---- invocation -----------------------------------------------------------

template <class R>
void PushResult(lua_State* L, R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_lvalue_reference_v<R> && kIsObjectClass<D>) {
    Stack<D*>::Push(L, &r);
  } else {
    Stack<D>::Push(L, std::forward<R>(r));
  }
}

// The stack offsets of the parameters that take a Lua argument.
template <bool kInstance, class... A, std::size_t... I>
constexpr std::array<int, sizeof...(A) + 1> Offsets(std::index_sequence<I...>) {
  std::array<int, sizeof...(A) + 1> out{};
  constexpr bool consumes[] = {kConsumes < A, kInstance && I == 0 > ..., false};
  int n = 0;
  for (std::size_t i = 0; i < sizeof...(A); ++i) {
    out[i] = n;
    if (consumes[i]) ++n;
  }
  out[sizeof...(A)] = n;
  return out;
}

template <bool kInstance, class F, class R, class... A, std::size_t... I>
int InvokeWith(lua_State* L, const F& f, [[maybe_unused]] int first, [[maybe_unused]] const ArgInfo& arg,
               std::tuple<A...>*, std::index_sequence<I...> seq) {
  [[maybe_unused]] static constexpr auto kOffsets = Offsets<kInstance, A...>(seq);
  std::tuple<HolderOf<A, kInstance && I == 0>...> h{HolderOf < A,
                                                    kInstance && I == 0 > (L, first + kOffsets[I], arg)...};
  int outs = 0;
  auto pushOuts = [&] {
    (([&] {
       if constexpr (KindOf < A, kInstance && I == 0 > () == ParamKind::Out) {
         Stack<std::remove_cvref_t<A>>::Push(L, std::get<I>(h).v);
         ++outs;
       }
     }()),
     ...);
  };
  if constexpr (std::is_void_v<R>) {
    std::invoke(f, std::get<I>(h).Get()...);
    pushOuts();
    return outs;
  } else {
    decltype(auto) r = std::invoke(f, std::get<I>(h).Get()...);
    PushResult<decltype(r)>(L, std::forward<decltype(r)>(r));
    pushOuts();
    return kResultCount<std::remove_cvref_t<R>> + outs;
  }
}

template <bool kInstance, class F>
int Invoke(lua_State* L, const F& f, int first, const ArgInfo& arg) {
  using Params = ParamsOf<F>;
  using R = ResultOf<F>;
  if constexpr (std::is_same_v<Params, std::tuple<lua_State*>> && std::is_same_v<R, int>) {
    return std::invoke(f, L);  // raw Lua function
  } else {
    return InvokeWith<kInstance, F, R>(L, f, first, arg, static_cast<Params*>(nullptr),
                                       std::make_index_sequence<std::tuple_size_v<Params>>());
  }
}

template <bool kInstance, class... A, std::size_t... I>
bool MatchWith(lua_State* L, int first, std::tuple<A...>*, std::index_sequence<I...>) {
  constexpr bool consumes[] = {kConsumes < A, kInstance && I == 0 > ..., false};
  constexpr bool optional[] = {IsOptional<std::remove_cvref_t<A>>::value..., false};
  int required = 0, total = 0;
  for (std::size_t i = 0; i < sizeof...(A); ++i) {
    if (!consumes[i]) continue;
    ++total;
    if (!optional[i]) required = total;
  }
  int n = lua_gettop(L) - first + 1;
  if (n < required || n > total) return false;
  [[maybe_unused]] static constexpr auto kOffsets = Offsets<kInstance, A...>(std::index_sequence<I...>());
  bool ok = true;
  ((ok = ok && (!kConsumes < A, kInstance && I == 0 > || first + kOffsets[I] > lua_gettop(L) || MatchParam < A,
                kInstance && I == 0 > (L, first + kOffsets[I]))),
   ...);
  return ok;
}

template <bool kInstance, class F>
bool Match(lua_State* L, int first) {
  using Params = ParamsOf<F>;
  if constexpr (std::is_same_v<Params, std::tuple<lua_State*>> && std::is_same_v<ResultOf<F>, int>) {
    return true;  // a raw function takes anything
  } else {
    return MatchWith<kInstance>(L, first, static_cast<Params*>(nullptr),
                                std::make_index_sequence<std::tuple_size_v<Params>>());
  }
}

// A bound callable. kInstance: the first parameter is self (stack index 1,
// shown as "self" in errors).
template <class F, bool kInstance>
struct BindingOf : Binding {
  F f;
  BindingOf(std::string qualified, F fn, int from) : f(std::move(fn)) {
    name = std::move(qualified);
    first = from;
    match = [](lua_State* L, const Binding*, int from) { return Match<kInstance, F>(L, from); };
    invoke = &Guarded;
    direct = &Direct;
    if constexpr (std::is_empty_v<F> && std::is_default_constructible_v<F>) {
      if (from == 1) light = &Light;
    }
  }
  // Conversion, call and results, with every C++ exception turned into a
  // Lua error that carries its message.
  static int Guarded(lua_State* L, const Binding* b, int from) {
    try {
#ifndef NDEBUG
      // Typed bindings leave exactly their results above the arguments.
      const int top = lua_gettop(L);
      const int n = Invoke<kInstance, F>(L, static_cast<const BindingOf*>(b)->f, from,
                                         ArgInfo{b->name.c_str(), kInstance ? from : from - 1});
      if (!std::is_same_v<ParamsOf<F>, std::tuple<lua_State*>> && lua_gettop(L) != top + n) {
        std::fprintf(stderr, "%s: lua stack unbalanced (%d results, top moved by %d)\n", b->name.c_str(), n,
                     lua_gettop(L) - top);
        std::abort();
      }
      return n;
#else
      return Invoke<kInstance, F>(L, static_cast<const BindingOf*>(b)->f, from,
                                  ArgInfo{b->name.c_str(), kInstance ? from : from - 1});
#endif
    } catch (...) {
      RaiseCurrentException(L, b->name.c_str());
    }
  }
  // The lua_CFunction of a stateless callable: no upvalue to read.
  static int Light(lua_State* L) {
    try {
#ifndef NDEBUG
      const int top = lua_gettop(L);
      const int n = Invoke<kInstance, F>(L, F{}, 1, ArgInfo{nullptr, kInstance ? 1 : 0});
      if (!std::is_same_v<ParamsOf<F>, std::tuple<lua_State*>> && lua_gettop(L) != top + n) {
        std::fprintf(stderr, "%s: lua stack unbalanced\n", Context::From(L).RunningBindingName(L));
        std::abort();
      }
      return n;
#else
      return Invoke<kInstance, F>(L, F{}, 1, ArgInfo{nullptr, kInstance ? 1 : 0});
#endif
    } catch (...) {
      RaiseCurrentException(L, nullptr);
    }
  }
  // The lua_CFunction of a callable that is not overloaded; upvalue 1 is the
  // binding.
  static int Direct(lua_State* L) {
    auto* b = static_cast<const BindingOf*>(lua_touserdata(L, lua_upvalueindex(1)));
    return Guarded(L, b, b->first);
  }
};

// A function known at compile time as a callable without state:
// .Method<&Transform::position>("position") calls it directly, with no
// upvalue to read (the fastest form for hot calls).
template <auto F, class R = typename FnTraits<decltype(F)>::Result, class P = typename FnTraits<decltype(F)>::Params>
struct Fn;
template <auto F, class R, class... A>
struct Fn<F, R, std::tuple<A...>> {
  R operator()(A... a) const { return std::invoke(F, std::forward<A>(a)...); }
};

// Calls the first overload whose parameters fit; upvalue 1 is the set.
int DispatchOverloads(lua_State* L);

template <class R, class... A>
int Stack<std::function<R(A...)>>::CallFromLua(lua_State* L) {
  const F* f = FromUserdata(L, 1);
  if (f == nullptr) RaiseTypeError(L, 1, ArgInfo{"delegate", 1}, "delegate");
  try {
    return Invoke<false, F>(L, *f, 2, ArgInfo{"delegate", 1});
  } catch (...) {
    RaiseCurrentException(L, "delegate");
  }
}

}  // namespace lua::bind
