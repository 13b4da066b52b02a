/*
 * Records render commands in call order as Command values; nothing is drawn here, and the record
 * is read back through commands(). Each recording method fills the fields its Op needs and leaves
 * the others at their defaults. Release breaks the link with cameras from both sides before
 * dropping the commands.
 */
#include "engine/render/CommandBuffer.h"

#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

#include <algorithm>

namespace engine {

const char* CameraEventName(CameraEvent e) {
  switch (e) {
    case CameraEvent::BeforeForwardOpaque:
      return "BeforeForwardOpaque";
    case CameraEvent::AfterForwardOpaque:
      return "AfterForwardOpaque";
    case CameraEvent::BeforeForwardAlpha:
      return "BeforeForwardAlpha";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "?";
}

// Cameras hold this list by raw pointer, so it must leave them before its memory goes.
CommandBuffer::~CommandBuffer() { Release(); }

void CommandBuffer::GetTemporaryRT(int id, int width, int height, int depthBits, render::FilterMode filter,
                                   render::TextureFormat format) {
  Command c{Op::GetTemporary};
  c.id = id;
  c.width = width;
  c.height = height;
  c.depth = depthBits;
  c.filter = filter;
  c.format = format;
  commands_.push_back(std::move(c));
}

void CommandBuffer::Blit(RenderTargetIdentifier src, RenderTargetIdentifier dst) {
  Command c{Op::Blit};
  c.src = src;
  c.dst = dst;
  commands_.push_back(std::move(c));
}

void CommandBuffer::SetGlobalTexture(int id, RenderTargetIdentifier src) {
  Command c{Op::SetGlobalTexture};
  c.id = id;
  c.src = src;
  commands_.push_back(std::move(c));
}

void CommandBuffer::DrawRenderer(Renderer* renderer, std::shared_ptr<Material> material, int submesh, int pass) {
  if (!renderer) return;
  Command c{Op::DrawRenderer};
  // Stores the object id rather than the pointer, since the renderer may be destroyed between
  // recording and running.
  c.rendererObject = renderer->Id().index;
  c.rendererGeneration = renderer->Id().generation;
  c.material = std::move(material);
  c.submesh = submesh;
  c.pass = pass;
  commands_.push_back(std::move(c));
}

void CommandBuffer::DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix, std::shared_ptr<Material> material,
                             int submesh, int pass, const MaterialPropertyBlock* block) {
  Command c{Op::DrawMesh};
  c.mesh = std::move(mesh);
  c.a = matrix;
  c.material = std::move(material);
  c.submesh = submesh;
  c.pass = pass;
  // The block is copied, so the caller may change or discard it afterwards; a null block leaves an
  // empty one.
  if (block) c.block = *block;
  commands_.push_back(std::move(c));
}

void CommandBuffer::SetViewProjectionMatrices(const Matrix4x4& view, const Matrix4x4& proj) {
  Command c{Op::SetViewProjection};
  c.a = view;
  c.b = proj;
  commands_.push_back(std::move(c));
}

void CommandBuffer::Release() {
  // A released list must never be reached from a camera again.
  auto cameras = attached_;
  for (Camera* cam : cameras)
    for (auto& list : cam->lists_) list.erase(std::remove(list.begin(), list.end(), this), list.end());
  attached_.clear();
  commands_.clear();
}

}  // namespace engine
