#include "lua/engine/ListImpl.h"

namespace lua::bindings {

void BindStringList(const lua::bind::Namespace& ns) { detail::BindList<std::string>(ns, "StringList", "string"); }

}  // namespace lua::bindings
