/*
 * Registers StringList, the list class whose elements are text.
 */
#include "lua/engine/ListImpl.h"

namespace lua::engine {

void BindStringList(const lua::bind::Namespace& ns) { detail::BindList<std::string>(ns, "StringList", "string"); }

}  // namespace lua::engine
