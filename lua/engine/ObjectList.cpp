/*
 * Registers ObjectList, the list class whose elements are engine object handles.
 */
#include "lua/engine/ListImpl.h"

namespace lua::engine {

void BindObjectList(const lua::bind::Namespace& ns) {
  detail::BindList<::engine::Handle<::engine::Object>>(ns, "ObjectList", "Object");
}

}  // namespace lua::engine
