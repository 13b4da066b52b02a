#pragma once
// A named list of render commands a camera runs at an attach point.
// Temporaries a list takes live until the camera has finished rendering;
// global textures are resolved when the list runs.
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class Camera;
class Renderer;

enum class CameraEvent { BeforeForwardOpaque, AfterForwardOpaque, BeforeForwardAlpha };
const char* CameraEventName(CameraEvent e);

// A blit source or destination: the camera's current target, or a temporary by id.
struct RenderTargetIdentifier {
  bool cameraTarget = false;
  int temporaryId = 0;
  static RenderTargetIdentifier CurrentActive() { return {true, 0}; }
  static RenderTargetIdentifier Temporary(int id) { return {false, id}; }
};

class CommandBuffer {
 public:
  explicit CommandBuffer(std::string name = "") : name_(std::move(name)) {}
  ~CommandBuffer();
  CommandBuffer(const CommandBuffer&) = delete;
  CommandBuffer& operator=(const CommandBuffer&) = delete;

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }

  void GetTemporaryRT(int id, int width, int height, int depthBits, render::FilterMode filter,
                      render::TextureFormat format = render::TextureFormat::RGBA8);
  void Blit(RenderTargetIdentifier src, RenderTargetIdentifier dst);
  void SetGlobalTexture(int id, RenderTargetIdentifier src);
  void DrawRenderer(Renderer* renderer, std::shared_ptr<Material> material, int submesh = 0, int pass = 0);
  void DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix, std::shared_ptr<Material> material,
                int submesh = 0, int pass = 0, const MaterialPropertyBlock* block = nullptr);
  void SetViewProjectionMatrices(const Matrix4x4& view, const Matrix4x4& proj);
  void Clear() { commands_.clear(); }
  // Detaches from every camera, then clears.
  void Release();
  std::size_t sizeInBytes() const { return commands_.size(); }

  enum class Op { GetTemporary, Blit, SetGlobalTexture, DrawRenderer, DrawMesh, SetViewProjection };
  struct Command {
    Op op;
    int id = 0, width = 0, height = 0, depth = 0, submesh = 0, pass = 0;
    render::FilterMode filter = render::FilterMode::Bilinear;
    render::TextureFormat format = render::TextureFormat::RGBA8;
    RenderTargetIdentifier src, dst;
    std::uint32_t rendererObject = 0;  // the renderer's object id, checked at run time
    std::uint32_t rendererGeneration = 0;
    std::shared_ptr<Material> material;
    std::shared_ptr<Mesh> mesh;
    Matrix4x4 a, b;
    MaterialPropertyBlock block;
  };
  const std::vector<Command>& commands() const { return commands_; }

 private:
  friend class Camera;
  std::string name_;
  std::vector<Command> commands_;
  std::vector<Camera*> attached_;
};

}  // namespace engine
