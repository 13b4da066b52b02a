#pragma once
// The built-in template of the launcher window, in the template text form.
namespace shell {
inline constexpr const char* kHotFixViewPath = "CSWindow/Prefabs/HotFixView";
extern const char* const kHotFixViewTemplate;
}  // namespace shell
