/*
 * Keeps each camera registered with the current RenderState and derives its sizes and matrices on
 * demand. Construction joins the camera list and hooks the render loop into the frame; destruction
 * removes every pointer to the camera that the state and its command lists hold. Sizes feed the
 * aspect, the aspect feeds the projection, and projection times view gives the culling matrix,
 * with a set override replacing its stage. Camera and command list hold raw pointers to each
 * other, so attaching and detaching update both sides.
 */
#include "engine/render/Camera.h"

#include "engine/core/FrameHooks.h"
#include "engine/core/GameObject.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/RenderLoop.h"
#include "engine/render/RenderState.h"

#include <algorithm>

namespace engine {

Camera::Camera() { Join(); }

// Members are copied by hand, so a new setting must be added here too. Those left out, such as
// lists_ and lastOrder_, start empty.
Camera::Camera(const Camera& o)
    : Behaviour(o),
      fieldOfView(o.fieldOfView),
      nearClipPlane(o.nearClipPlane),
      farClipPlane(o.farClipPlane),
      orthographic(o.orthographic),
      orthographicSize(o.orthographicSize),
      depth(o.depth),
      rect(o.rect),
      clearFlags(o.clearFlags),
      backgroundColor(o.backgroundColor),
      cullingMask(o.cullingMask),
      layerCullDistances(o.layerCullDistances),
      allowHDR(o.allowHDR),
      allowMSAA(o.allowMSAA),
      useOcclusionCulling(o.useOcclusionCulling),
      forceIntoRenderTexture(o.forceIntoRenderTexture),
      targetTexture(o.targetTexture),
      view_(o.view_),
      projection_(o.projection_),
      culling_(o.culling_),
      replacement_(o.replacement_),
      replacementTag_(o.replacementTag_) {
  Join();
}

void Camera::Join() {
  RegisterRenderComponents();
  auto& s = RenderState::Current();
  order_ = s.nextCameraOrder_++;
  s.cameras_.push_back(this);
  // Only the addresses of these statics matter: they are two distinct keys although both values
  // are 0.
  static const char kRenderHook = 0, kEndHook = 0;  // once in each runtime
  AddFrameHookOnce(&kRenderHook, FramePhase::Render, [] { RenderLoop::RenderFrame(); });
  AddFrameHookOnce(&kEndHook, FramePhase::EndOfFrame, [] { RenderLoop::EndFrame(); });
}

Camera::~Camera() {
  auto& s = RenderState::Current();
  s.cameras_.erase(std::remove(s.cameras_.begin(), s.cameras_.end(), this), s.cameras_.end());
  // A camera can be destroyed while it is still on the stack; a leftover entry would make
  // current() return a dangling pointer.
  s.stack_.erase(std::remove(s.stack_.begin(), s.stack_.end(), this), s.stack_.end());
  // A list attached at several events is met more than once here; the later erases find nothing
  // and do no harm.
  for (auto& list : lists_)
    for (CommandBuffer* b : list)
      b->attached_.erase(std::remove(b->attached_.begin(), b->attached_.end(), this), b->attached_.end());
}

// Cameras are appended as they are created, so the oldest one that qualifies wins.
Camera* Camera::main() {
  for (Camera* c : RenderState::Current().cameras_)
    if (c->isActiveAndEnabled() && c->gameObject()->CompareTag("MainCamera")) return c;
  return nullptr;
}

Camera* Camera::current() {
  auto& s = RenderState::Current().stack_;
  return s.empty() ? nullptr : s.back();
}

std::vector<Camera*> Camera::allCameras() { return RenderState::Current().cameras_; }

int Camera::pixelWidth() const {
  int w = targetTexture                     ? targetTexture->width()
          : RenderState::Current().device() ? RenderState::Current().device()->ScreenWidth()
                                            : 0;
  return static_cast<int>(static_cast<float>(w) * std::clamp(rect.width, 0.0f, 1.0f));
}
int Camera::pixelHeight() const {
  int h = targetTexture                     ? targetTexture->height()
          : RenderState::Current().device() ? RenderState::Current().device()->ScreenHeight()
                                            : 0;
  return static_cast<int>(static_cast<float>(h) * std::clamp(rect.height, 0.0f, 1.0f));
}
// A height of 0, as before a device exists, yields 1 rather than a division by zero.
float Camera::aspect() const {
  int h = pixelHeight();
  return h > 0 ? static_cast<float>(pixelWidth()) / static_cast<float>(h) : 1.0f;
}

Matrix4x4 Camera::worldToCameraMatrix() const {
  // An override is returned as it is, so the transform no longer moves the view until it is reset.
  if (view_) return *view_;
  // The camera looks down -z in camera space.
  return Matrix4x4::Scale({1, 1, -1}) * transform()->worldToLocalMatrix();
}

Matrix4x4 Camera::projectionMatrix() const {
  if (projection_) return *projection_;
  if (orthographic) {
    // orthographicSize is half the visible height. With size 5 on 1920x1080 the aspect is about
    // 1.78, so the view spans -8.89 to 8.89 across and -5 to 5 up.
    float a = aspect();
    return Matrix4x4::Ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize,
                            nearClipPlane, farClipPlane);
  }
  return Matrix4x4::Perspective(fieldOfView, aspect(), nearClipPlane, farClipPlane);
}

Matrix4x4 Camera::cullingMatrix() const {
  if (culling_) return *culling_;
  return projectionMatrix() * worldToCameraMatrix();
}

void Camera::Render() { RenderLoop::RenderCamera(*this); }

void Camera::SetReplacementShader(std::shared_ptr<Shader> shader, std::string tag) {
  replacement_ = std::move(shader);
  replacementTag_ = std::move(tag);
}

void Camera::AddCommandBuffer(CameraEvent at, CommandBuffer* list) {
  if (!list) return;
  lists_[static_cast<int>(at)].push_back(list);
  // attached_ names a camera once however many events use the list, while lists_ may hold the same
  // list repeatedly.
  if (std::find(list->attached_.begin(), list->attached_.end(), this) == list->attached_.end())
    list->attached_.push_back(this);
}

void Camera::RemoveCommandBuffer(CameraEvent at, CommandBuffer* list) {
  auto& l = lists_[static_cast<int>(at)];
  l.erase(std::remove(l.begin(), l.end(), list), l.end());
  // The back pointer must stay while another event still holds the list, or Release would miss
  // this camera.
  for (auto& other : lists_)
    if (std::find(other.begin(), other.end(), list) != other.end()) return;
  if (list)
    list->attached_.erase(std::remove(list->attached_.begin(), list->attached_.end(), this), list->attached_.end());
}

void Camera::RemoveCommandBuffers(CameraEvent at) {
  // RemoveCommandBuffer erases from the very vector being walked, so the loop runs over a copy.
  auto copy = lists_[static_cast<int>(at)];
  for (auto* b : copy) RemoveCommandBuffer(at, b);
}

std::vector<CommandBuffer*> Camera::GetCommandBuffers(CameraEvent at) const { return lists_[static_cast<int>(at)]; }

}  // namespace engine
