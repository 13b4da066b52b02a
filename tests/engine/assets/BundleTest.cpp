/*
 * Builds bundles, manifests, images and sprite payloads in memory or in a temporary folder, then
 * checks that good input reads back and damaged input is refused with a message a person can act
 * on. Most bundle tests start from one sample container, open it under a label and unload it
 * before that bundle name is opened again, because a name can be open just once. Damage is made by
 * cutting, flipping or overwriting bytes, or by laying out a container field by field.
 * Asynchronous requests finish only while the main thread queue is drained, so those tests pump it
 * by hand.
 */
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/ByteReader.h"
#include "engine/assets/Manifest.h"
#include "engine/core/MainThread.h"
#include "engine/io/Crc32c.h"
#include "engine/io/Files.h"
#include "tests/engine/assets/TestImages.h"
#include "tests/fixtures/TempDir.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <zstd.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace ea = engine::assets;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A bundle with every stored type: a compressed script, a plain text, a
// texture, an atlas of two sprites and a manifest.
std::vector<std::uint8_t> SampleContainer(const std::string& name = "ui/sample.prefab") {
  ea::BundleWriter w(name);
  std::string big(5000, 'x');
  // The text is 9 + 5000 = 5009 bytes, and the long run of one letter gives the compressor
  // something to shrink. The final argument asks for compression, so this entry covers the
  // decompressing path.
  w.Add("Assets/Script/Lua/Launch.bytes", ea::AssetType::Text, Bytes("return 1\n" + big), true);
  w.Add("Assets/Notes/readme.txt", ea::AssetType::Text, Bytes("hello"));
  w.Add("Assets/Tex/Grid.png", ea::AssetType::Texture, rttest::MakePng(4, 3));
  // Both rects lie inside the 4 by 3 image: b starts at x 2 and is 2 wide, which reaches the right
  // edge exactly, and its height of 3 fills the image.
  std::vector<ea::SpriteRecord> sprites = {{"a", {0, 0, 2, 2}, {0.5f, 0.5f}}, {"b", {2, 0, 2, 3}, {0, 1}}};
  w.Add("Assets/Atlas/Icons.png", ea::AssetType::Atlas, ea::EncodeAtlasPayload(sprites, rttest::MakePng(4, 3)));
  ea::ManifestData m = ea::ResolveDependencies({{"a", {"b"}}, {"b", {}}});
  // The manifest goes in last on purpose: the damage test flips a byte close to the end of the
  // file and expects to hit this entry.
  w.Add(ea::kManifestAssetPath, ea::AssetType::Manifest, ea::EncodeManifestPayload(m));
  return w.Build();
}

// Takes any pointer-like request with IsDone(). It has to return void because a fatal gtest
// assertion returns from the function it stands in. A failure therefore ends this helper but not
// the calling test, which goes on with an unfinished request.
template <class Op>
void DrainUntilDone(const Op& op) {
  // The limit of 2000 rounds with a sleep of at least 1 ms turns a request that never completes
  // into a failure after a few seconds instead of a hang.
  for (int i = 0; i < 2000 && !op->IsDone(); ++i) {
    engine::MainThread::Drain();
    // The second check skips the sleep when the drain just completed the request; otherwise the
    // sleep gives background work time to queue its result.
    if (!op->IsDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(op->IsDone());
}

class BundleTest : public rttest::FreshRuntime {
 protected:
  rttest::TempDir dir{"bundles"};
};

// Shared by the file and memory cases, so both ways of opening must give identical results. A
// fatal failure here returns to the caller, which still unloads the bundle.
void CheckSample(ea::Bundle& b) {
  EXPECT_EQ(b.name(), "ui/sample.prefab");
  EXPECT_FALSE(b.IsScene());
  std::vector<std::string> names = {"Assets/Script/Lua/Launch.bytes", "Assets/Notes/readme.txt", "Assets/Tex/Grid.png",
                                    "Assets/Atlas/Icons.png", ea::kManifestAssetPath};
  // The comparison is ordered: names must come back in the order they were added, with their case
  // kept.
  EXPECT_EQ(b.AllAssetNames(), names);

  // Paths ignore ASCII case; a short name finds the asset too.
  auto launch = std::dynamic_pointer_cast<ea::TextAsset>(b.LoadAsset("assets/script/lua/LAUNCH.bytes"));
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->name(), "Launch");
  EXPECT_EQ(launch->text().substr(0, 9), "return 1\n");
  EXPECT_EQ(launch->bytes().size(), 9u + 5000u);
  // Two shared pointers are compared, so this asks for the same object and not merely equal text.
  EXPECT_EQ(b.LoadAsset("readme"), b.LoadAsset("Assets/Notes/readme.txt"));
  EXPECT_EQ(b.LoadAsset("Assets/none.txt"), nullptr);

  auto tex = std::dynamic_pointer_cast<ea::Texture>(b.LoadAsset("Assets/Tex/Grid.png"));
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 4);
  EXPECT_EQ(tex->height(), 3);
  // Pixel (3, 2) is (3, 2, 7, 255).
  const auto* px = &tex->rgba()[(2 * 4 + 3) * 4];
  EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{3, 2, 7, 255}));

  auto all = b.LoadAllAssets();
  std::vector<std::string> allNames;
  for (const auto& o : all) allNames.push_back(o->name() + ":" + ea::AssetTypeName(o->type()));
  // Five entries give seven objects, since the atlas is followed by its two sprites. Code that
  // indexes this list must count objects, not entries.
  EXPECT_EQ(allNames, (std::vector<std::string>{"Launch:text", "readme:text", "Grid:texture", "Icons:atlas", "a:sprite",
                                                "b:sprite", "AssetBundleManifest:manifest"}));
  // Derived types count: an atlas is a texture.
  EXPECT_EQ(b.LoadAllAssets(ea::AssetType::Texture).size(), 2u);
  auto sprites = b.LoadAllAssets(ea::AssetType::Sprite);
  ASSERT_EQ(sprites.size(), 2u);
  auto sb = std::dynamic_pointer_cast<ea::Sprite>(sprites[1]);
  EXPECT_EQ(sb->rect(), engine::Rect(2, 0, 2, 3));
  // The sprite points at the whole atlas image, 4 pixels wide, and not at a cut-out of its own 2
  // pixel rect.
  EXPECT_EQ(sb->texture()->width(), 4);

  auto manifest = std::dynamic_pointer_cast<ea::Manifest>(b.LoadAsset(ea::kManifestAssetPath));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->GetAllDependencies("a"), std::vector<std::string>{"b"});
}

TEST_F(BundleTest, RoundTripFromFileAtOffsetAndFromMemory) {
  auto container = SampleContainer();
  auto file = dir / "sample.bytes";
  // The file form puts leading bytes before the container, so it must be opened with the matching
  // offset; the memory form below takes the bare container.
  engine::io::WriteFile(file, ea::MakeBundleFile(container));
  {
    auto b = ea::Bundle::OpenFile(file, ea::kBundleFileOffset);
    CheckSample(*b);
    // Without this unload the second block could not open the same container, because the bundle
    // name would still be taken.
    b->Unload(true);
  }
  {
    auto b = ea::Bundle::OpenMemory(container, "memory");
    CheckSample(*b);
    b->Unload(true);
  }
}

TEST_F(BundleTest, UnloadWithAndWithoutObjects) {
  auto container = SampleContainer();
  auto b = ea::Bundle::OpenMemory(container, "m");
  auto kept = b->LoadAsset("Launch");
  // Passing false closes the bundle but leaves loaded objects alive. Later loads through the
  // closed bundle return null instead of throwing.
  b->Unload(false);
  EXPECT_TRUE(kept->Alive());
  EXPECT_FALSE(b->IsLoaded());
  EXPECT_EQ(b->LoadAsset("Launch"), nullptr);

  // The name is free again: the same bundle opens once more.
  auto again = ea::Bundle::OpenMemory(container, "m");
  auto atlas = again->LoadAllAssets();
  // Passing true also ends the loaded objects. The shared pointers still held here keep the shells
  // readable, which is why name() can be used in the failure message below.
  again->Unload(true);
  for (const auto& o : atlas) EXPECT_FALSE(o->Alive()) << o->name();
  // Index 2 is the Grid texture, after the two texts. Its pixels must be gone even though a
  // pointer to it is still held.
  EXPECT_TRUE(std::dynamic_pointer_cast<ea::Texture>(atlas[2])->rgba().empty());
}

TEST_F(BundleTest, SecondOpenOfTheSameBundleIsRefused) {
  auto container = SampleContainer();
  auto b = ea::Bundle::OpenMemory(container, "first");
  try {
    // The label differs but the container is the same, so the clash is found by the name stored
    // inside the bundle and not by the label given at opening.
    ea::Bundle::OpenMemory(container, "second");
    FAIL() << "opened twice";
  } catch (const ea::BundleError& e) {
    EXPECT_NE(std::string(e.what()).find("already open"), std::string::npos) << e.what();
  }
  b->Unload(true);
}

TEST_F(BundleTest, AsyncOpenAndLoadsPublishOnTheMainThread) {
  auto file = dir / "sample.bytes";
  engine::io::WriteFile(file, ea::MakeBundleFile(SampleContainer()));
  auto open = ea::Bundle::OpenFileAsync(file, ea::kBundleFileOffset);
  // This holds however fast the background work is, because completion is published by a drain and
  // none has run yet.
  EXPECT_FALSE(open->IsDone());  // never inside the call that started it
  DrainUntilDone(open);
  ASSERT_TRUE(open->bundle()) << open->error();
  auto b = open->bundle();

  auto one = b->LoadAssetAsync("Assets/Tex/Grid.png");
  EXPECT_FALSE(one->IsDone());
  DrainUntilDone(one);
  ASSERT_TRUE(one->asset());
  // The loaded object is shared with later loads of the same asset.
  EXPECT_EQ(one->asset(), b->LoadAsset("Grid"));

  auto sprites = b->LoadAllAssetsAsync(ea::AssetType::Sprite);
  DrainUntilDone(sprites);
  ASSERT_EQ(sprites->allAssets().size(), 2u);
  EXPECT_EQ(sprites->allAssets()[0]->name(), "a");

  // An unknown asset is an ordinary result: the request completes with a null asset, just as the
  // direct load returns null.
  auto missing = b->LoadAssetAsync("nothing");
  DrainUntilDone(missing);
  EXPECT_EQ(missing->asset(), nullptr);

  // A load still running when the bundle is unloaded delivers nothing.
  auto late = b->LoadAssetAsync("Assets/Notes/readme.txt");
  // No drain runs between starting the load and this unload, so the result cannot have been
  // published yet. The request must still complete, or code waiting on it would never go on.
  b->Unload(true);
  DrainUntilDone(late);
  EXPECT_EQ(late->asset(), nullptr);

  // A failed open also completes normally: the bundle is null and the error text names the file.
  auto bad = ea::Bundle::OpenFileAsync(dir / "absent.bytes", 8);
  DrainUntilDone(bad);
  EXPECT_EQ(bad->bundle(), nullptr);
  EXPECT_NE(bad->error().find("absent.bytes"), std::string::npos) << bad->error();
}

TEST_F(BundleTest, SceneBundlesListNoAssetNames) {
  ea::BundleWriter w("scene/l1.scene");
  w.SetScene(true);
  w.Add("Assets/Scenes/L1.scene", ea::AssetType::Text, Bytes("scene"));
  auto b = ea::Bundle::OpenMemory(w.Build(), "scene");
  EXPECT_TRUE(b->IsScene());
  EXPECT_TRUE(b->AllAssetNames().empty());
  // The entry is still stored and visible through entries(); only the list of asset names is empty
  // for a scene bundle.
  EXPECT_EQ(b->entries().size(), 1u);
  b->Unload(true);
}

// Opening, then loading everything, must end in success or a BundleError
// naming the bundle; nothing else (the sanitizers catch any bad access).
void OpenAndLoadAll(const std::vector<std::uint8_t>& bytes, const std::string& label, int& errors) {
  // Counts at most one error per call, from either the open or the load, which lets callers demand
  // exactly one. Any other exception type escapes and fails the test.
  try {
    auto b = ea::Bundle::OpenMemory(bytes, label);
    try {
      b->LoadAllAssets();
    } catch (const ea::BundleError& e) {
      ++errors;
      EXPECT_NE(std::string(e.what()).find(label), std::string::npos) << e.what();
    }
    // Runs after a failed load as well, so that the name is free when the next damaged copy is
    // opened.
    b->Unload(true);
  } catch (const ea::BundleError& e) {
    ++errors;
    EXPECT_NE(std::string(e.what()).find(label), std::string::npos) << e.what();
    // Open errors must also give a byte position; for load errors the inner handler asks only for
    // the label.
    EXPECT_NE(std::string(e.what()).find("at byte"), std::string::npos) << e.what();
  }
}

TEST_F(BundleTest, EveryTruncationIsAnErrorNamingTheBundle) {
  auto bytes = SampleContainer();
  // Covers each length from 0 up to one byte short. The header holds the total size, so even the
  // loss of a single final byte has to be noticed.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    int errors = 0;
    OpenAndLoadAll(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + n), "cut.bytes", errors);
    EXPECT_EQ(errors, 1) << "length " << n;
  }
}

TEST_F(BundleTest, EveryFlippedByteIsCaughtOrHarmless) {
  auto bytes = SampleContainer();
  // The header is 24 bytes and keeps the index size at byte 12, lowest byte first. Three of its
  // four bytes are enough for an index this small, and payloads begin right after the index.
  const std::size_t payloadStart = 24 + (bytes[12] | bytes[13] << 8 | bytes[14] << 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto copy = bytes;
    // XOR with a nonzero constant changes the byte whatever its value, so no round tests an
    // undamaged copy.
    copy[i] ^= 0x5A;
    int errors = 0;
    OpenAndLoadAll(copy, "flip.bytes", errors);
    // Every payload byte is under a CRC; index bytes may only rename things.
    if (i >= payloadStart) {
      // Exactly one error is expected because loading stops at the first bad checksum. For header
      // and index bytes the count is left open: the flip may be refused or just alter a name.
      EXPECT_EQ(errors, 1) << "byte " << i;
    }
  }
}

TEST_F(BundleTest, DamagedFilesNameFileAndOffset) {
  auto file = dir / "damaged.bytes";
  auto container = SampleContainer();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* expect;
  };
  auto huge = ea::MakeBundleFile(container);
  // The first 8 is the file's leading bytes and the second is the position of the count in the
  // header, so the field starts at file byte 16, as the expected message says. The count becomes
  // 0x00FFFFFF, far more entries than the small index can hold.
  huge[8 + 8] = 0xFF;  // entry count
  huge[8 + 9] = 0xFF;
  huge[8 + 10] = 0xFF;
  auto badMagic = ea::MakeBundleFile(container);
  badMagic[8] = 'X';
  std::vector<Case> cases = {
      {"empty file", {}, "shorter than the bundle offset"},
      {"leading bytes only", ea::MakeBundleFile({}), "truncated header (0 bytes, need 24) at byte 8"},
      {"cut payload", std::vector<std::uint8_t>(huge.begin(), huge.end() - 10), "truncated: header says"},
      {"entry count", huge, "does not fit the index at byte 16"},
      {"magic", badMagic, "bad magic) at byte 8"},
  };
  // The case starts from a file with an intact entry count, so that the missing 10 bytes are its
  // only damage and the length error is the one reported.
  cases[2].bytes = ea::MakeBundleFile(container);
  cases[2].bytes.resize(cases[2].bytes.size() - 10);
  for (const auto& c : cases) {
    engine::io::WriteFile(file, c.bytes);
    try {
      ea::Bundle::OpenFile(file, ea::kBundleFileOffset);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const ea::BundleError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(file.string()), std::string::npos) << c.what << ": " << msg;
      EXPECT_NE(msg.find(c.expect), std::string::npos) << c.what << ": " << msg;
    }
  }

  // A damaged payload opens but fails its load with the payload's offset.
  auto payload = ea::MakeBundleFile(container);
  payload[payload.size() - 3] ^= 1;  // inside the manifest, the last entry
  engine::io::WriteFile(file, payload);
  auto b = ea::Bundle::OpenFile(file, ea::kBundleFileOffset);
  const auto& last = b->entries().back();
  try {
    b->LoadAsset(ea::kManifestAssetPath);
    ADD_FAILURE() << "loaded a damaged payload";
  } catch (const ea::BundleError& e) {
    // Entry offsets count from the start of the container, while the message gives a position in
    // the file, hence the added 8.
    EXPECT_NE(std::string(e.what()).find("checksum mismatch in asset Assets/AssetBundleManifest.asset at byte " +
                                         std::to_string(8 + last.offset)),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(b->LoadAsset("readme"));  // the rest still loads
  b->Unload(true);
}

// One entry of a container written by hand, as docs/bundle-format.md lays it out.
struct RawEntry {
  std::string path;
  // The cases below use 0 for bytes stored as they are and 1 for a zstd frame.
  std::uint8_t compression = 0;
  std::vector<std::uint8_t> stored;
  // Size after decompression; for an entry that is not compressed it equals the stored size.
  std::uint64_t size = 0;
  std::int64_t offset = -1;  // -1: where the payload really lies
};

// Writes the container field by field without BundleWriter, so a test can store values that a
// normal build would not produce. The checksums and total size are still computed correctly, so a
// refusal comes from the field under test.
std::vector<std::uint8_t> HandMadeContainer(const std::string& name, const std::vector<RawEntry>& entries) {
  std::size_t indexSize = 2 + name.size();
  // The 32 bytes of fixed fields are 1 + 1 + 2 for type, compression and a zero, 8 + 8 + 8 for
  // offset, stored size and full size, and 4 for the checksum. This sum must match the writes
  // below, or the computed offsets are wrong.
  for (const auto& e : entries) indexSize += 2 + e.path.size() + 2 + 32;  // path, empty short name, fields
  ea::ByteWriter index;
  index.Str16(name);
  std::uint64_t at = 24 + indexSize;
  for (const auto& e : entries) {
    index.Str16(e.path);
    index.Str16("");
    index.U8(1);  // text
    index.U8(e.compression);
    index.U16(0);
    // Offsets count from the start of the container. An override changes only the recorded value;
    // the payload itself stays at its real place.
    index.U64(e.offset >= 0 ? static_cast<std::uint64_t>(e.offset) : at);
    index.U64(e.stored.size());
    index.U64(e.size);
    index.U32(engine::io::Crc32c(e.stored));
    at += e.stored.size();
  }
  ea::ByteWriter out;
  out.Raw(Bytes("RTBN"));
  out.U16(1);
  out.U16(0);
  out.U32(static_cast<std::uint32_t>(entries.size()));
  out.U32(static_cast<std::uint32_t>(index.bytes().size()));
  // By now the running position has passed the last payload, so it equals the total container
  // size.
  out.U64(at);
  out.Raw(index.bytes());
  for (const auto& e : entries) out.Raw(e.stored);
  return std::move(out.bytes());
}

TEST(BundleFormatTest, PayloadsInsideTheHeadOrWithoutAFrameSizeAreRefused) {
  const auto text = Bytes("hello, bundle");
  // A zstd frame that does not carry its content size.
  std::vector<std::uint8_t> frame(ZSTD_compressBound(text.size()));
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  // Turning the flag off makes zstd leave the size out of the frame header, so a reader cannot
  // learn from the frame how large the output will be.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  frame.resize(ZSTD_compress2(cctx, frame.data(), frame.size(), text.data(), text.size()));
  ZSTD_freeCCtx(cctx);
  // Guards the test itself: if the frame did carry a size, the case below would prove nothing.
  ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);

  // The hand-made form opens and loads when nothing is wrong.
  auto good = ea::Bundle::OpenMemory(HandMadeContainer("t", {{"A/x.txt", 0, text, text.size()}}), "good");
  EXPECT_EQ(std::dynamic_pointer_cast<ea::TextAsset>(good->LoadAsset("A/x.txt"))->text(), "hello, bundle");
  good->Unload(true);

  // 24 header bytes, 3 for the name t and 43 for the one entry give 70. Offset 69 is therefore the
  // last index byte and the nearest wrong value.
  const std::uint64_t payloadStart = 24 + (2 + 1) + (2 + 7 + 2 + 32);
  struct Case {
    const char* what;
    RawEntry entry;
    std::string expect;
  };
  for (const Case& c : std::vector<Case>{
           {"into the header",
            {"A/x.txt", 0, text, text.size(), 10},
            "payload offset 10 points into the header or index (payloads start at " + std::to_string(payloadStart)},
           {"into the index",
            {"A/x.txt", 0, text, text.size(), static_cast<std::int64_t>(payloadStart - 1)},
            "points into the header or index"},
           {"no content size",
            {"A/x.txt", 1, frame, text.size()},
            "asset A/x.txt has a zstd frame without its content size"},
           {"not a frame", {"A/x.txt", 1, text, text.size()}, "asset A/x.txt is not a zstd frame"},
       }) {
    try {
      auto b = ea::Bundle::OpenMemory(HandMadeContainer("t", {c.entry}), "hand");
      // The refusal may come from the open or from this load; the test accepts either and checks
      // only the message.
      b->LoadAsset("A/x.txt");
      b->Unload(true);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const ea::BundleError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(ManifestTest, DamagedManifestsAreRefusedWithTheOffset) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::vector<std::uint32_t>> deps;
    std::string expect;
    // Counted from the start of the payload. With two one-letter names the lists begin at 4 + 3 +
    // 3 = 10, so the first index of the first list is at 10 + 4 = 14. In the self case an empty
    // list comes first, which moves the index to 18.
    std::uint64_t offset;
  };
  for (const Case& c : std::vector<Case>{
           {"index equal to the count", {"a", "b"}, {{2}, {}}, "manifest dependency index 2 invalid", 14},
           {"self", {"a", "b"}, {{}, {1}}, "manifest dependency index 1 invalid", 18},
           {"duplicate names", {"a", "A"}, {{}, {}}, "bundle listed twice in the manifest: A", 7},
           {"cycle", {"a", "b", "c"}, {{1}, {2}, {0}}, "dependency cycle in the manifest: a -> b -> c -> a", 13},
       }) {
    ea::ByteWriter w;
    w.U32(static_cast<std::uint32_t>(c.names.size()));
    for (const auto& n : c.names) w.Str16(n);
    for (const auto& d : c.deps) {
      w.U32(static_cast<std::uint32_t>(d.size()));
      for (auto x : d) w.U32(x);
    }
    try {
      ea::DecodeManifestPayload(w.bytes());
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const ea::ParseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.what << ": " << e.what();
      EXPECT_EQ(e.offset(), c.offset) << c.what;
    }
  }
}

TEST(ManifestTest, FullListsPutDependenciesFirst) {
  // f -> a, c; a -> c; d -> b; b -> c.
  auto m = ea::ResolveDependencies({{"f", {"a", "c"}}, {"a", {"c"}}, {"b", {"c"}}, {"c", {}}, {"d", {"b"}}});
  // Bundles keep the order in which they were given, so a position in deps matches the same
  // position in bundles.
  EXPECT_EQ(m.bundles, (std::vector<std::string>{"f", "a", "b", "c", "d"}));
  EXPECT_EQ(m.deps[0], (std::vector<std::string>{"c", "a"}));
  // d names only b, but its full list also holds c, which b needs. c stands first so that loading
  // from front to back meets each need in time.
  EXPECT_EQ(m.deps[4], (std::vector<std::string>{"c", "b"}));
  EXPECT_TRUE(m.deps[3].empty());
  auto decoded = ea::DecodeManifestPayload(ea::EncodeManifestPayload(m));
  EXPECT_EQ(decoded.bundles, m.bundles);
  EXPECT_EQ(decoded.deps, m.deps);
}

TEST(ManifestTest, CyclesAndUnknownNamesAreRefused) {
  try {
    ea::ResolveDependencies({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {}}});
    FAIL() << "cycle accepted";
  } catch (const ea::DependencyCycleError& e) {
    EXPECT_STREQ(e.what(), "dependency cycle: a -> b -> c -> a");
  }
  // A bundle that names itself is a cycle of length one, while a name that is not in the list is a
  // different error.
  EXPECT_THROW(ea::ResolveDependencies({{"a", {"a"}}}), ea::DependencyCycleError);
  EXPECT_THROW(ea::ResolveDependencies({{"a", {"zz"}}}), std::invalid_argument);
  // A long chain resolves without deep recursion.
  std::vector<std::pair<std::string, std::vector<std::string>>> chain;
  for (int i = 0; i < 1000; ++i) chain.push_back({"b" + std::to_string(i), {}});
  // Each bundle needs the one before it, so the last must list all 999 others, from b0 up to b998.
  for (int i = 1; i < 1000; ++i) chain[i].second.push_back("b" + std::to_string(i - 1));
  auto m = ea::ResolveDependencies(chain);
  ASSERT_EQ(m.deps[999].size(), 999u);
  EXPECT_EQ(m.deps[999].front(), "b0");
  EXPECT_EQ(m.deps[999].back(), "b998");
}

}  // namespace

namespace {

TEST(ImageTest, OversizedAndBrokenImagesAreRefusedByName) {
  EXPECT_THROW(ea::DecodeImage(rttest::MakePng(ea::kMaxTextureSide + 1, 1), "wide.png"), ea::AssetFormatError);
  auto png = rttest::MakePng(4, 4);
  png.resize(png.size() - 20);  // cut inside the image data
  try {
    ea::DecodeImage(png, "cut.png");
    FAIL();
  } catch (const ea::AssetFormatError& e) {
    EXPECT_NE(std::string(e.what()).find("cut.png: bad PNG"), std::string::npos) << e.what();
  }
  // These bytes start like a JPEG but end inside its first header, so the decoder gets going and
  // then runs out of data.
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'};
  EXPECT_THROW(ea::DecodeImage(jpeg, "cut.jpg"), ea::AssetFormatError);
  EXPECT_THROW(ea::DecodeImage(std::vector<std::uint8_t>{1, 2, 3}, "x.bin"), ea::AssetFormatError);

  auto img = ea::DecodeImage(rttest::MakeJpeg(6, 2), "ok.jpg");
  EXPECT_EQ(img.width, 6);
  EXPECT_EQ(img.height, 2);
  ASSERT_EQ(img.rgba.size(), 6u * 2 * 4);
  // JPEG is lossy, so the colour is compared with a tolerance. Alpha is exact because the format
  // has none and the decoder fills in 255.
  EXPECT_NEAR(img.rgba[0], 128, 2);
  EXPECT_EQ(img.rgba[3], 255);
}

// Sprite and atlas payloads written before sprites had a border: rect and
// pivot as six floats, no leading mark.
std::vector<std::uint8_t> OldSpritePayload(const ea::SpriteRecord& s, std::string_view name, bool atlas,
                                           const std::vector<std::uint8_t>& image) {
  ea::ByteWriter w;
  if (atlas) {
    // An atlas starts with its sprite count, here 1, and puts a length and name before the
    // numbers. A lone sprite has neither and starts directly with the floats.
    w.U32(1);
    w.U16(static_cast<std::uint16_t>(name.size()));
    for (char c : name) w.U8(static_cast<std::uint8_t>(c));
  }
  for (float f : {s.rect.x, s.rect.y, s.rect.width, s.rect.height, s.pivot.x, s.pivot.y}) w.F32(f);
  auto out = w.bytes();
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

// Works for both payload types because sprites come after their texture. Gives null for an empty
// list or when the last object is not a sprite.
std::shared_ptr<ea::Sprite> LastSprite(const std::vector<ea::AssetPtr>& objects) {
  return objects.empty() ? nullptr : std::dynamic_pointer_cast<ea::Sprite>(objects.back());
}

TEST(SpritePayloadTest, BordersRoundTripAndOlderPayloadsReadWithNone) {
  auto png = rttest::MakePng(8, 6);
  // The border fits the 6 by 6 rect: x and z take 2 + 3 = 5 of the width, y and w take 1 + 2 = 3
  // of the height.
  ea::SpriteRecord s{"frame", {1, 0, 6, 6}, {0.5f, 0.5f}, {2, 1, 3, 2}};
  for (ea::AssetType type : {ea::AssetType::Sprite, ea::AssetType::Atlas}) {
    SCOPED_TRACE(ea::AssetTypeName(type));
    bool atlas = type == ea::AssetType::Atlas;
    auto payload = atlas ? ea::EncodeAtlasPayload({s}, png) : ea::EncodeSpritePayload(s, png);
    auto sprite = LastSprite(ea::DecodeAsset(type, "Art/frame.png", "frame", payload, "frame.png"));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->rect(), engine::Rect(1, 0, 6, 6));
    EXPECT_EQ(sprite->border(), engine::Vector4(2, 1, 3, 2));

    auto old = LastSprite(
        ea::DecodeAsset(type, "Art/frame.png", "frame", OldSpritePayload(s, "frame", atlas, png), "frame.png"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->rect(), engine::Rect(1, 0, 6, 6));
    EXPECT_EQ(old->pivot(), engine::Vector2(0.5f, 0.5f));
    // The old layout has no border to read, so it must come out as zero and not as bytes taken
    // from the image that follows.
    EXPECT_EQ(old->border(), engine::Vector4(0, 0, 0, 0));
  }
}

TEST(SpritePayloadTest, BordersThatDoNotFitTheRectAreRefusedNamingTheSprite) {
  auto png = rttest::MakePng(8, 6);
  // The rect is 6 by 6. The first two borders need 4 + 3 = 7 across or 3 + 4 = 7 down, the third
  // is negative, and the last holds a NaN, for which a plain less-than or greater-than test is
  // false.
  const engine::Vector4 bad[] = {{4, 0, 3, 0}, {0, 3, 0, 4}, {-1, 0, 0, 0}, {0, 0, std::nanf(""), 0}};
  for (engine::Vector4 b : bad) {
    ea::SpriteRecord s{"frame", {1, 0, 6, 6}, {0.5f, 0.5f}, b};
    try {
      ea::DecodeAsset(ea::AssetType::Atlas, "Art/a.png", "a", ea::EncodeAtlasPayload({s}, png), "a.png");
      ADD_FAILURE() << b.x << " " << b.y << " " << b.z << " " << b.w;
    } catch (const ea::AssetFormatError& e) {
      EXPECT_NE(std::string(e.what()).find("a.png: sprite frame has a border"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
