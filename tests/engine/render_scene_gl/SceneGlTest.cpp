// A camera render on the OpenGL device (Mesa's software rasteriser): a lit
// cube through a camera into a 64x64 target. Checks are image properties.
#include "engine/core/GameObject.h"
#include "engine/render/RenderLoop.h"
#include "engine/render/RenderState.h"
#include "engine/render/gl/GlDevice.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace engine;

// A unit cube, each face also wound the other way so either cull mode
// keeps the side facing the camera (depth hides the rest).
std::shared_ptr<Mesh> TwoSidedCube() {
  auto mesh = std::make_shared<Mesh>();
  auto& d = mesh->Edit();
  std::vector<std::uint32_t> tris;
  const Vector3 normals[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (Vector3 n : normals) {
    // Two axes across the face.
    Vector3 u = n.x != 0 ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
    Vector3 v{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
    auto base = static_cast<std::uint32_t>(d.positions.size());
    for (auto [a, b] : {std::pair{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}) {
      d.positions.push_back(
          {(n.x + u.x * a + v.x * b) * 0.5f, (n.y + u.y * a + v.y * b) * 0.5f, (n.z + u.z * a + v.z * b) * 0.5f});
      d.normals.push_back(n);
      d.uvs[0].push_back({0, 0, 0, 0});
    }
    for (std::uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u, 0u, 2u, 1u, 2u, 0u, 3u}) tris.push_back(base + i);
  }
  d.submeshes = {tris};
  return mesh;
}

class SceneGlTest : public rttest::FreshRuntime {
 protected:
  void SetUp() override {
    try {
      device_ = render::GlDevice::CreateHeadless(64, 64);
    } catch (const render::GlUnavailable& e) {
      GTEST_SKIP() << "no OpenGL 4.5 context: " << e.what();
    }
    RenderState::Current().SetDevice(device_.get());
  }
  void TearDown() override { RenderState::Current().SetDevice(nullptr); }
  std::unique_ptr<render::GlDevice> device_;
};

TEST_F(SceneGlTest, LitCubeThroughACameraLeavesTheCornersClear) {
  auto& state = RenderState::Current();
  state.SetGlobalVector(PropertyToID("_MainLightDir"), {0, 0, 1, 0});  // along the view: the near face lit fully
  state.SetGlobalVector(PropertyToID("_MainLightCol"), {1, 1, 1, 1});

  auto* camGo = world.CreateGameObject("cam");
  camGo->transform()->set_position({0, 0, -3});
  auto* cam = camGo->AddComponent<Camera>();
  cam->farClipPlane = 100;
  cam->backgroundColor = {0, 0, 1, 1};
  auto target = std::make_shared<RenderTexture>(64, 64, 24);
  cam->targetTexture = target;

  auto* cube = world.CreateGameObject("cube");
  cube->AddComponent<MeshFilter>()->set_sharedMesh(TwoSidedCube());
  auto material = std::make_shared<Material>(Shader::Find("Glazier/Diffuse"));
  material->SetColor("_Color", {0.5f, 0.25f, 0.1f, 1});
  cube->AddComponent<MeshRenderer>()->set_sharedMaterial(material);

  RenderLoop::RenderCamera(*cam);
  ASSERT_TRUE(device_->LastError().empty()) << device_->LastError();
  render::Image image = device_->ReadPixels(target->Target(), std::nullopt);
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 64);
  auto near = [](std::array<std::uint8_t, 4> got, std::array<int, 3> want) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(got[static_cast<std::size_t>(i)] - want[static_cast<std::size_t>(i)]) > 3) return false;
    return true;
  };
  // Colour times (light + the low-quality ambient 0.4).
  auto centre = image.At(32, 32);
  EXPECT_TRUE(near(centre, {179, 89, 36})) << int(centre[0]) << "," << int(centre[1]) << "," << int(centre[2]);
  for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}}) {
    auto px = image.At(x, y);
    EXPECT_TRUE(near(px, {0, 0, 255})) << x << "," << y << ": " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
  }
}

}  // namespace
