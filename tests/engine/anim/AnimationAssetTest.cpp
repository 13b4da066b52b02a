// Animation clips written into a bundle file, loaded back through the bundle
// reader and played on objects; damaged payloads refused at their byte.
#include "engine/anim/Animation.h"
#include "engine/anim/AnimationAsset.h"

#include "engine/assets/Bundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/ByteReader.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/io/Files.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
namespace ea = engine::assets;
using namespace engine::anim;

// Builds a fresh clip on each call, with values that differ from one another: a looping clip, a
// ping-pong curve, uneven tangents, and one curve on a child and one on the root. Both curves end
// at 2 s, which is the length checked after loading.
std::shared_ptr<AnimationClip> Wave() {
  auto clip = AnimationClip::Create("wave");
  clip->frameRate = 30;
  clip->wrapMode = WrapMode::Loop;
  AnimationCurve lift({{0, 0, 0, 2}, {1, 1, 0, 0}, {2, 0, -1, 0}});
  lift.postWrapMode = WrapMode::PingPong;
  clip->SetCurve("Arm/Hand", "localPosition.y", lift);
  // The empty path means the object that carries the Animation, here the hero itself.
  clip->SetCurve("", "localEulerAngles.z", AnimationCurve::Linear(0, 0, 2, 90));
  return clip;
}

// The float's four bytes in the machine's own order, for writing over a field of an encoded
// payload.
std::vector<std::uint8_t> Bytes(float f) {
  std::vector<std::uint8_t> b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}

TEST(AnimationAssetTest, AClipFromABundlePlaysAsTheClipItWasMadeFrom) {
  RegisterAnimationAssets();
  rttest::TempDir dir{"anim-assets"};
  ea::BundleWriter w("moves");
  w.Add("Assets/Anim/Wave.anim", ea::AssetType::AnimationClip, EncodeAnimationClipPayload(*Wave()), true);
  auto file = dir / "moves.bytes";
  engine::io::WriteFile(file, ea::MakeBundleFile(w.Build()));
  auto bundle = ea::Bundle::OpenFile(file, ea::kBundleFileOffset);
  auto asset = std::dynamic_pointer_cast<AnimationClipAsset>(bundle->LoadAsset("Wave"));
  ASSERT_TRUE(asset);
  const AnimationClip& loaded = *asset->clip();
  // The loaded clip is named after its asset path, "Wave", and not "wave" as it was created. That
  // is why Play below asks each clip for its name.
  EXPECT_EQ(loaded.name(), "Wave");
  EXPECT_EQ(loaded.frameRate, 30);
  EXPECT_EQ(loaded.wrapMode, WrapMode::Loop);
  EXPECT_FLOAT_EQ(loaded.length(), 2);

  // Both clips drive a hero each; every frame they must agree.
  engine::World world;
  // Raises the cap on a frame's time above the 0.35 s steps, so that none is cut short.
  world.time().maximumDeltaTime = 1;
  std::shared_ptr<AnimationClip> clips[] = {Wave(), asset->clip()};
  engine::Transform* hands[2];
  engine::GameObject* heroes[2];
  // The two objects below each hero are named to match the curve path "Arm/Hand".
  for (int i = 0; i < 2; ++i) {
    heroes[i] = world.CreateGameObject("hero");
    auto* arm = world.CreateGameObject("Arm");
    auto* hand = world.CreateGameObject("Hand");
    arm->transform()->SetParent(heroes[i]->transform(), false);
    hand->transform()->SetParent(arm->transform(), false);
    hands[i] = hand->transform();
    auto* anim = heroes[i]->AddComponent<Animation>();
    anim->AddClip(clips[i]);
    anim->Play(clips[i]->name());
  }
  // 20 steps of 0.35 s make 7 s, so the 2 s clip loops three times and the comparison covers the
  // wrapping too.
  for (int frame = 0; frame < 20; ++frame) {
    world.Step(0.35);
    EXPECT_FLOAT_EQ(hands[1]->localPosition().y, hands[0]->localPosition().y) << frame;
    EXPECT_NEAR(heroes[1]->transform()->localEulerAngles().z, heroes[0]->transform()->localEulerAngles().z, 1e-3)
        << frame;
  }
  // Guards against two hands that agree because neither moved. At 7 s the loop is back at 1 s,
  // where the lift curve has the value 1.
  EXPECT_NE(hands[0]->localPosition().y, 0) << "the hand moved";
  bundle->Unload(true);
  // The array still holds the loaded clip, so the null shows that unloading made the asset let go
  // of it.
  EXPECT_EQ(asset->clip(), nullptr);
}

TEST(AnimationAssetTest, DamagedPayloadsAreRefusedAtTheirByte) {
  const auto good = EncodeAnimationClipPayload(*Wave());
  // Offsets: frame rate 0, wrap 4, count 5, then "Arm/Hand" (2 + 8) and its property at 19.
  auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    // Overwrites bytes in place in a copy, so the length and the later offsets stay as they were.
    auto p = good;
    std::copy(bytes.begin(), bytes.end(), p.begin() + static_cast<long>(at));
    return p;
  };
  auto cut = good;
  cut.resize(good.size() - 3);
  auto longer = good;
  longer.push_back(0);
  // An offset of 0 means the position is not checked, so the frame rate rows test the message
  // alone. The 'Q' lands on the property's first letter at 21, after its two-byte length, yet the
  // error must point to 19, where the property starts.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> payload;
    const char* message;
    std::uint64_t offset;
  } cases[] = {
      {"negative frame rate", with(0, Bytes(-1)), "frame rate", 0},
      {"NaN frame rate", with(0, Bytes(NAN)), "frame rate", 0},
      {"unknown wrap mode", with(4, {3}), "wrap mode", 4},
      {"huge curve count", with(5, {0xFF, 0xFF, 0xFF, 0x7F}), "truncated", 0},
      {"unknown property", with(21, {'Q'}), "no animatable property", 19},
      {"cut short", cut, "exceeds the payload", 0},
      {"trailing bytes", longer, "bytes after", good.size()},
  };
  for (const auto& c : cases) {
    try {
      DecodeAnimationClipPayload(c.payload, "wave");
      // Reached only if decoding did not throw. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << c.what << " decoded";
    } catch (const ea::ParseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
      if (c.offset != 0) {
        EXPECT_EQ(e.offset(), c.offset) << c.what;
      }
    }
  }
}

}  // namespace
