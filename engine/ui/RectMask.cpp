/*
 * Decides whether a screen point survives the RectMasks around an object: PassesMasks climbs from
 * the object to the root and stops at the first enabled mask that excludes the point.
 */
#include "engine/ui/RectMask.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace engine {

// Without a RectTransform no point is inside.
bool RectMask::Contains(Vector2 screen, const UICamera* camera) const {
  auto* rt = gameObject()->GetComponent<RectTransform>();
  return rt && rt->ContainsScreenPoint(screen, camera);
}

bool PassesMasks(const GameObject& go, Vector2 screen, const UICamera* camera) {
  for (const Transform* t = go.transform(); t; t = t->parent())
    for (auto* m : t->gameObject()->GetComponents<RectMask>())
      if (m->isActiveAndEnabled() && !m->Contains(screen, camera)) return false;
  return true;
}

}  // namespace engine
