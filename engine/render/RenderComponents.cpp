/*
 * Gives the drawing component types their registry names, with a table of member pointers for
 * Camera and bare names for the others.
 */
#include "engine/render/RenderComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

#include <mutex>

namespace engine {

void RegisterRenderComponents() {
  static std::once_flag once;
  // Callers on other threads wait here until the first run has finished, so the types are
  // registered on return, whichever thread did the work.
  std::call_once(once, [] {
    ComponentRegistry::Register<Camera>("Camera")
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("depth", &Camera::depth)
        .Field("cullingMask", &Camera::cullingMask)
        .Field("allowHDR", &Camera::allowHDR);
    ComponentRegistry::Register<MeshFilter>("MeshFilter");
    ComponentRegistry::Register<MeshRenderer>("MeshRenderer");
    ComponentRegistry::Register<SkinnedMeshRenderer>("SkinnedMeshRenderer");
  });
}

}  // namespace engine
