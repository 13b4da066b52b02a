#pragma once
// Shared by the bindings of the UI controls: numbered settings checked
// against their range, so a script's typo is an error and not a stray value.
#include <stdexcept>
#include <string>

namespace shell::luaapi {

template <class E>
E CheckedChoice(int v, int last, const char* what) {
  if (v < 0 || v > last)
    throw std::invalid_argument(std::string(what) + ": " + std::to_string(v) + " is not one of 0.." +
                                std::to_string(last));
  return static_cast<E>(v);
}

}  // namespace shell::luaapi
