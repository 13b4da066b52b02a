// Images for the scripts: the size cap read from hostile headers before any
// allocation, the readable flag, PNG encoding and sprites.
#include "shell/luautil/Images.h"

#include "engine/core/World.h"
#include "shell/luaapi/Surface.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The largest single allocation made through operator new while armed (the
// decoders' pixel buffers are vectors). GCC cannot see that the pair below
// matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<bool> g_armed{false};
// Reset and read by ErrorOf and the size checks; it keeps the maximum, not a sum.
static std::atomic<std::size_t> g_largest{0};
// Replaces the allocator for the whole test program, but sizes are noted only while armed. It
// takes memory from malloc directly, since using new here would call itself. malloc(0) may return
// null, which new must not, so at least one byte is requested.
void* operator new(std::size_t n) {
  if (g_armed && n > g_largest) g_largest = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the replacement above comes from malloc, so both forms of delete, with and without a
// size, have to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
using shell::luautil::GetPngByte;
using shell::luautil::LoadImage;
using shell::luautil::ScriptTexture;
using Bytes = std::vector<std::uint8_t>;

Bytes Png(int w, int h) {
  Bytes rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37);
  // The last argument makes the texture readable; without it GetPngByte would throw.
  ScriptTexture t(w, h, rgba, true);
  return GetPngByte(t);
}

// A PNG whose header claims w x h and whose data is a few bytes of nothing.
Bytes HostilePng(std::uint32_t w, std::uint32_t h) {
  // The PNG signature, then the length 13 and the name of the header chunk. Width and height
  // follow with the high byte first.
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // depth, RGBA, methods, a CRC that is wrong
  return b;
}

Bytes Jpeg(int w, int h) {
  tjhandle tj = tjInitCompress();
  Bytes rgb(static_cast<std::size_t>(w) * h * 3, 128);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With out null, the library allocates the buffer itself, so the bytes are copied and the buffer
  // is given back with tjFree. A pitch of 0 means rows without gaps.
  tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_444, 90, 0);
  Bytes b(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return b;
}

// Rewrites the frame header's size of a JPEG made by Jpeg().
Bytes WithJpegSize(Bytes b, int w, int h) {
  // Looks for the baseline frame marker FF C0. After its two bytes come a two-byte length and one
  // byte of precision, so the height is at +5 and the width at +7, high byte first. The loop bound
  // keeps all of these inside the data.
  for (std::size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = static_cast<std::uint8_t>(h >> 8);
      b[i + 6] = static_cast<std::uint8_t>(h);
      b[i + 7] = static_cast<std::uint8_t>(w >> 8);
      b[i + 8] = static_cast<std::uint8_t>(w);
      return b;
    }
  ADD_FAILURE() << "no frame header";
  return b;
}

// Returns the message of the exception, or "" if loading succeeds. The peak is reset first and
// recording stops on both paths, so g_largest afterwards belongs to this one call.
std::string ErrorOf(const Bytes& bytes) {
  g_largest = 0;
  g_armed = true;
  std::string what;
  try {
    LoadImage(bytes, 2, 2);
  } catch (const std::exception& e) {
    what = e.what();
  }
  g_armed = false;
  return what;
}

TEST(ImagesTest, DecodesPngAndJpegAtTheirOwnSizeAndKeepsThemUnreadable) {
  // The size passed in is not a limit or a target: the texture takes the size of the image, 3 by 2
  // here and 16 by 8 below.
  auto t = LoadImage(Png(3, 2), 2, 2);
  EXPECT_EQ(t->width(), 3);
  EXPECT_EQ(t->height(), 2);
  EXPECT_FALSE(t->isReadable);
  try {
    GetPngByte(*t);
    ADD_FAILURE() << "read an unreadable texture";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "texture is not readable");
  }
  auto j = LoadImage(Jpeg(16, 8), 64, 64);
  EXPECT_EQ(j->width(), 16);
  EXPECT_EQ(j->height(), 8);
}

TEST(ImagesTest, PngEncodingRoundTrips) {
  Bytes rgba(5 * 4 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 11 + 3);
  ScriptTexture t(5, 4, rgba, true);
  auto back = engine::assets::DecodeImage(GetPngByte(t), "round trip");
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.height, 4);
  // PNG is lossless, so every byte must come back, alpha included.
  EXPECT_EQ(back.rgba, rgba);
}

TEST(ImagesTest, HostileHeadersAreRefusedBeforeAnyLargeAllocation) {
  // The limits on side and area are tested apart: 8193 by 1 is refused for its side alone, 8000 by
  // 8000 for its 64000000 pixels. A width of 0xFFFFFFFF does not fit a signed int and is reported
  // as 2147483647, so it must not turn negative and slip under the limit.
  struct Case {
    Bytes bytes;
    std::string error;
  } cases[] = {
      {HostilePng(30000, 30000), "image too large (30000\u00d730000)"},
      {HostilePng(8193, 1), "image too large (8193\u00d71)"},
      {HostilePng(8000, 8000), "image too large (8000\u00d78000)"},  // each side fits, the area does not
      {HostilePng(0xFFFFFFFFu, 1), "image too large (2147483647\u00d71)"},
      {WithJpegSize(Jpeg(16, 16), 60000, 60000), "image too large (60000\u00d760000)"},
      {WithJpegSize(Jpeg(16, 16), 8192, 8192), "image too large (8192\u00d78192)"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.bytes), c.error);
    // Decoding 8000 by 8000 at four bytes a pixel would take 256000000 bytes. A peak below 1 MiB
    // shows that the refusal came from the header.
    EXPECT_LT(g_largest.load(), 1u << 20) << c.error;
  }
  // Within the cap but truncated: refused by the decoder, nothing past the cap.
  Bytes jpeg = Jpeg(64, 64);
  for (const Bytes& b : {HostilePng(4096, 4096), Bytes(jpeg.begin(), jpeg.begin() + 200)}) {
    std::string e = ErrorOf(b);
    EXPECT_NE(e, "");
    // A header within the cap may lead to a full pixel buffer before the missing data is noticed,
    // so the bound here is the cap at four bytes a pixel.
    EXPECT_LE(g_largest.load(), static_cast<std::size_t>(shell::luautil::kMaxImagePixels) * 4);
  }
  // Nothing at all, signatures cut short and the start of a GIF: each must end in an exception
  // with a message.
  for (const Bytes& b : {Bytes{}, Bytes{0x89, 'P', 'N', 'G'}, Bytes{0xFF, 0xD8, 0xFF}, Bytes{'G', 'I', 'F', '8'}})
    EXPECT_NE(ErrorOf(b), "");
}

TEST(ImagesTest, ScriptsGetSpritesOverTheWholeImage) {
  engine::World world;
  lua::bind::Context context;
  shell::luaapi::Register(context);
  lua_State* L = context.L();
  luaL_openlibs(L);
  Bytes png = Png(3, 2);
  // Image data holds zero bytes, so the length is passed along with it.
  lua_pushlstring(L, reinterpret_cast<const char*>(png.data()), png.size());
  lua_setglobal(L, "png");
  Bytes big = HostilePng(30000, 30000);
  lua_pushlstring(L, reinterpret_cast<const char*>(big.data()), big.size());
  lua_setglobal(L, "big");
  // The sprite covers the whole image with its pivot in the middle, and its texture is unreadable
  // like any loaded one. Both failures must reach the script as errors that pcall catches, with
  // the C++ message inside.
  const char* code = R"(
    local s = LuaUtils.LoadWWWImage(png)
    assert(s.rect.x == 0 and s.rect.y == 0 and s.rect.width == 3 and s.rect.height == 2)
    assert(s.pivot.x == 0.5 and s.pivot.y == 0.5 and s.pixelsPerUnit == 100)
    assert(s.texture.width == 3 and not s.texture.isReadable)
    local ok, err = pcall(LuaUtils.GetPngByte, s.texture)
    assert(not ok and tostring(err):find("texture is not readable"), tostring(err))
    ok, err = pcall(LuaUtils.LoadImage, big, 2, 2)
    assert(not ok and tostring(err):find("image too large"), tostring(err))
  )";
  ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
}

}  // namespace
