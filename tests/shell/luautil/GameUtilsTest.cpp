// The general script utilities against published vectors and a reference
// implementation of the web cipher; the audio conversions on exact floats.
#include "engine/platform/OpenURL.h"
#include "shell/luautil/GameUtils.h"
#include "shell/luautil/LuaUtils.h"
#include "shell/luautil/Text.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/nav/NavMesh.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/luaapi/Surface.h"
#include "shell/platform/SDKManager.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace {
using shell::luautil::GameUtils;
using shell::luautil::LuaUtils;
using Bytes = std::vector<std::uint8_t>;

// A view made from a C string ends at the first NUL, so inputs with zero bytes are written as
// Bytes{...} in these tests.
Bytes B(std::string_view s) { return {s.begin(), s.end()}; }
std::string S(const Bytes& b) { return {b.begin(), b.end()}; }

// Captures what reaches the engine log while alive.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    // The sink holds a pointer to this object, so the capture must stay where it was created, as a
    // local of the test.
    engine::Log::SetSink([this](const engine::LogMessage& m) { lines.push_back(m.text); });
  }
  // Removes the sink before the lines it writes to are destroyed; a later log message would
  // otherwise reach a dead object.
  ~LogCapture() { engine::Log::SetSink({}); }
};

TEST(GameUtilsTest, DigestsAndHmacMatchPublishedVectors) {
  EXPECT_EQ(GameUtils::GetSHA256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(GameUtils::GetSHA256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Text is hashed as its UTF-8 bytes, six of them here.
  EXPECT_EQ(GameUtils::GetSHA256("你好"), "670d9743542cae3ea7ebe36af56bd53648b0a1126162e78d81a32934a711302e");
  struct Case {
    const char *msg, *key, *hex;
  } cases[] = {
      {"what do ya want for nothing?", "Jefe", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"The quick brown fox jumps over the lazy dog", "key",
       "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  // The message comes first and the key second. Swapping them gives another digest without any
  // error.
  for (auto& c : cases) EXPECT_EQ(GameUtils::GetStrX2(GameUtils::GetHMACSHA256(B(c.msg), B(c.key))), c.hex) << c.msg;
  // Each byte gives exactly two lowercase digits, so leading zeros stay: 0 becomes 00 and 15
  // becomes 0f.
  EXPECT_EQ(GameUtils::GetStrX2(Bytes{0, 15, 255}), "000fff");
}

TEST(GameUtilsTest, Base64IsStandardAndStrict) {
  // The lengths cover two, one and no padding characters. The last case separates the standard
  // alphabet from the URL one: ff fe 00 splits into 63, 63, 56, 0, and 63 has to be '/' rather
  // than '_'.
  std::pair<Bytes, std::string> cases[] = {
      {B(""), ""},        {B("f"), "Zg=="},          {B("fo"), "Zm8="},
      {B("foo"), "Zm9v"}, {B("foobar"), "Zm9vYmFy"}, {Bytes{0xff, 0xfe, 0}, "//4A"}};
  for (auto& [bytes, text] : cases) {
    EXPECT_EQ(GameUtils::GetBase64(bytes), text);
    EXPECT_EQ(GameUtils::GetBase64Byte(text), bytes) << text;
  }
  // Line breaks are skipped wherever they stand, even inside a group of four.
  EXPECT_EQ(S(GameUtils::GetBase64Byte("TW\nFu")), "Man");
  EXPECT_EQ(S(GameUtils::GetBase64Byte("Zm9v\r\nYmFy")), "foobar");
  // In turn: padding left out, a single data character (6 bits, less than a byte), data after '=',
  // one '=' too many, a second text after the padding, a character outside the alphabet, and
  // padding after a full group.
  for (const char* bad : {"TWE", "T===", "Zg=a", "Zm8==", "Zg==Zg==", "Zm9v!", "Zm9v="})
    EXPECT_THROW(GameUtils::GetBase64Byte(bad), std::invalid_argument) << bad;
}

TEST(GameUtilsTest, JsonAndXmlExtraction) {
  EXPECT_EQ(GameUtils::GetJson("url", R"({"url":"http:\/\/a.b\/c","n":"5"})"), "http://a.b/c");
  // Only quoted values are returned; a number gives the same empty result as a missing key.
  EXPECT_EQ(GameUtils::GetJson("n", R"({"n":5})"), "");
  // The key has to match as a whole, so "ba" does not answer for "a".
  EXPECT_EQ(GameUtils::GetJson("a", R"({"ba":"1","a":"2"})"), "2");
  // The first match in the text wins whatever its depth, so the nested "k" comes before the outer
  // one.
  EXPECT_EQ(GameUtils::GetJson("k", R"({"o":{"k":"v"},"k":"w"})"), "v");
  // The colon must follow the key's closing quote directly. With a space in between, the key
  // counts as absent.
  EXPECT_EQ(GameUtils::GetJson("u", R"({"u" : "x"})"), "");
  EXPECT_EQ(GameUtils::GetJson("k", R"({"k":"open)"), "");
  EXPECT_EQ(GameUtils::GetJson("k", std::nullopt), "");
  EXPECT_EQ(GameUtils::GetXml("a", "<a>x</a>"), "x");
  EXPECT_EQ(GameUtils::GetXml("a", "<a>x"), "");
  // The closing tag is searched for after the opening one, so a stray earlier "</a>" does no harm.
  // The next case shows that nesting is not counted: the text ends at the first closing tag and
  // keeps the inner opening one.
  EXPECT_EQ(GameUtils::GetXml("a", "</a><a>y</a>"), "y");
  EXPECT_EQ(GameUtils::GetXml("a", "<a><a>z</a></a>"), "<a>z");
  EXPECT_EQ(GameUtils::GetXml("a", std::nullopt), "");
}

TEST(GameUtilsTest, UrlEscapingIsPerCodePoint) {
  using shell::luautil::EscapeCodePoints;
  using shell::luautil::UnescapeForm;
  // Spaces stay as they are, while '~' and '*' are escaped. The emoji is one code point and gives
  // the four bytes of its UTF-8 form, not two separately escaped surrogates.
  std::pair<const char*, const char*> cases[] = {
      {"hello,world", "hello%2Cworld"},
      {"a b+c%d", "a b%2Bc%25d"},
      {"你好", "%E4%BD%A0%E5%A5%BD"},
      {"Tiếng Việt", "Ti%E1%BA%BFng Vi%E1%BB%87t"},
      {"😀", "%F0%9F%98%80"},
      {"A-Z_a.z~*", "A-Z_a.z%7E%2A"},
  };
  for (auto& [plain, escaped] : cases) {
    EXPECT_EQ(EscapeCodePoints(plain), escaped);
    EXPECT_EQ(UnescapeForm(escaped), plain);
  }
  // A bare '+' reads as a space. The round trips above still hold because escaping turns a real
  // plus into %2B.
  EXPECT_EQ(UnescapeForm("a+b"), "a b");
  // An escape cut short and one with digits that are not hex are both refused rather than copied
  // through.
  EXPECT_THROW(UnescapeForm("%4"), std::invalid_argument);
  EXPECT_THROW(UnescapeForm("%zz"), std::invalid_argument);
  EXPECT_THROW(UnescapeForm("%C3%28"), std::invalid_argument);  // invalid UTF-8 after unescaping
  EXPECT_THROW(EscapeCodePoints("\xff"), std::invalid_argument);
  // Lengths count UTF-16 units, not bytes: six Chinese characters are 6 units though 18 bytes, and
  // the emoji is a surrogate pair, so 2.
  EXPECT_EQ(shell::luautil::Utf16Length("你好世界你好"), 6u);
  EXPECT_EQ(shell::luautil::Utf16Length("😀"), 2u);
}

TEST(GameUtilsTest, AuthCodeMatchesTheReferenceCiphertext) {
  // The time is an argument rather than read from the clock, so the ciphertext can be compared
  // with a fixed string.
  std::string c = GameUtils::AuthCode("hello", true, "testkey", 0, 1700000000);
  EXPECT_EQ(c, "0061wop4QcKzYsO_wq7CpMOqOGkiRkB2woIrE8O_wpQsIj7DrcOQw6gzMcKcw67DvQ");
  EXPECT_EQ(GameUtils::AuthCode(c, false, "testkey", 0, 0), "hello");
  // A wrong key is no exception: the check inside the text fails and the result is "".
  EXPECT_EQ(GameUtils::AuthCode(c, false, "other", 0, 0), "");
}

TEST(GameUtilsTest, AuthCodeRoundTripsWhateverTheTimes) {
  // iT is a lifetime and iNowT the current time; their sum is the expiry written into the text.
  // The cases vary its number of digits and take it past int32: 2000000000 + 1700000000 is
  // 3700000000.
  struct Case {
    const char* text;
    std::int64_t iT, iNowT;
  } cases[] = {
      {"hello", 0, 0},                    // expiry 0: ten zeros
      {"hello", 12350, 0},                // five digits
      {"hello", 0, 999999999},            // nine digits
      {"hello", 0, 2147483647},           // the last second of int32
      {"hello,world", 3600, 2147483647},  // across 2038
      {"a b+c%d", 0, 4102444800},         // 2100
      {"你好", 2000000000, 1700000000},   // a large iT: the sum overflows int32
      {"Tiếng Việt có dấu", 60, 1700000000},
      {"😀", 0, 1700000000},
      {"", 0, 1700000000},
  };
  for (auto& c : cases) {
    std::string enc = GameUtils::AuthCode(c.text, true, "testkey", c.iT, c.iNowT);
    ASSERT_FALSE(enc.empty()) << c.text << " " << c.iT << " " << c.iNowT;
    EXPECT_EQ(enc.find_first_of("+/="), std::string::npos);
    // Deciphering gets neither time, only the text and the key.
    EXPECT_EQ(GameUtils::AuthCode(enc, false, "testkey", 0, 0), c.text) << c.iT << " + " << c.iNowT;
  }
}

TEST(GameUtilsTest, AuthCodeRefusesAnExpiryItCannotWrite) {
  LogCapture log;
  // The expiry has ten digits to fit in. -5 is negative, 9000000000 + 1700000000 = 10700000000 has
  // eleven, and INT64_MAX + 1 would overflow the addition itself. Each returns "" and logs one
  // line.
  EXPECT_EQ(GameUtils::AuthCode("hello", true, "k", -5, 0), "");
  EXPECT_EQ(GameUtils::AuthCode("hello", true, "k", 9000000000, 1700000000), "");
  EXPECT_EQ(GameUtils::AuthCode("hello", true, "k", INT64_MAX, 1), "");
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], "Rt.AuthCode.result:expiry out of range\nhello");
}

TEST(GameUtilsTest, AuthCodeDeciphersOnlyWhatLooksEnciphered) {
  LogCapture log;
  // Plain answers pass through: short, or with a quote; characters are UTF-16 units.
  for (const char* plain : {"fifteen chars!!", "你好世界你好", R"({"error":"nope, not a cipher"})"})
    EXPECT_EQ(GameUtils::AuthCode(plain, false, "testkey", 0, 0), plain);
  // The limit lies between 15 and 16 units: the first text has 15 and passes through, while the 16
  // characters tried next are deciphered. The Chinese text is 18 bytes but 6 units, so counting
  // bytes would take it for a cipher. The third is long enough but has quotes.
  EXPECT_TRUE(log.lines.empty());
  // Too short after decoding: a failed check, not an out-of-range read.
  EXPECT_EQ(GameUtils::AuthCode("abcdQUJDREVGR0hJ", false, "testkey", 0, 0), "");
  // The first four characters are cut off before decoding. The other twelve are valid Base64 for
  // nine bytes, so nothing is logged.
  EXPECT_TRUE(log.lines.empty());
  // Base64 that padding cannot repair is logged.
  EXPECT_EQ(GameUtils::AuthCode("abcdQUJDREVGR0hJK", false, "testkey", 0, 0), "");
  // The extra K leaves 13 characters after the cut. Padding to a multiple of four adds three '=',
  // and a group with one data character cannot be decoded. The log shows the padded text.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("Rt.AuthCode:", 0), 0u) << log.lines[0];
  EXPECT_NE(log.lines[0].find("\nQUJDREVGR0hJK==="), std::string::npos) << log.lines[0];
}

TEST(GameUtilsTest, WavResamplesAndCarriesItsOwnRate) {
  std::vector<float> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(static_cast<float>(i) / 10.0f);
  auto samplesOf = [](const Bytes& wav) {
    std::vector<int> out;
    // Samples start after the 44-byte header, low byte first. The cast to 16 bits brings back the
    // sign.
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
      out.push_back(static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8));
    return out;
  };
  auto u32 = [](const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24; };
  // The reference truncates toward zero instead of rounding: 0.2 * 32767 = 6553.4 gives 6553.
  auto pcm = [](float v) { return static_cast<int>(std::trunc(static_cast<double>(v) * 32767)); };
  // The output rate comes before the source rate. 16000 / 8000 is a step of 2, so samples 0, 2, 4,
  // 6 and 8 are picked without averaging.
  Bytes half = GameUtils::GetWav(ten, 8000, 16000);
  EXPECT_EQ(samplesOf(half), (std::vector<int>{pcm(ten[0]), pcm(ten[2]), pcm(ten[4]), pcm(ten[6]), pcm(ten[8])}));
  // Five samples make 10 bytes of data. The RIFF size counts everything after its own field, 36
  // header bytes plus those 10.
  EXPECT_EQ(u32(half, 4), 46);
  EXPECT_EQ(u32(half, 40), 10);
  EXPECT_EQ(u32(half, 24), 8000);
  Bytes third = GameUtils::GetWav(ten, 8000, 24000);
  EXPECT_EQ(samplesOf(third), (std::vector<int>{pcm(ten[0]), pcm(ten[3]), pcm(ten[6]), pcm(ten[9])}));
  // Going up, the step is 16000 / 44100, about 0.363, so ten inputs last for 27.6 steps and give
  // 28 samples. The byte rate is twice the sample rate, for one channel of 16 bits.
  Bytes up = GameUtils::GetWav(ten, 44100, 16000);
  EXPECT_EQ(samplesOf(up).size(), 28u);
  EXPECT_EQ(u32(up, 24), 44100);
  EXPECT_EQ(u32(up, 28), 88200);
  EXPECT_EQ(u32(GameUtils::GetWav(ten, 8000, 16000), 24), 8000);  // the earlier rate did not stick
  Bytes empty = GameUtils::GetWav({}, 8000, 16000);
  // No samples still give a full header: RIFF size 36, rate 0x1f40 = 8000, byte rate 0x3e80 =
  // 16000 and data size 0.
  const std::uint8_t header[44] = {'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                   ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x40, 0x1f, 0,   0,   0x80, 0x3e,
                                   0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
  EXPECT_EQ(empty, Bytes(header, header + 44));
  // The step is source rate over output rate: a source rate of 0 would never move forward, and an
  // output rate of 0 has no step at all.
  EXPECT_THROW(GameUtils::GetWav(ten, 8000, 0), std::invalid_argument);
  EXPECT_THROW(GameUtils::GetWav(ten, 0, 8000), std::invalid_argument);
  EXPECT_THROW(GameUtils::GetWav(ten, -8000, 8000), std::invalid_argument);
  std::vector<float> longInput(4200000, 0.0f);  // the float position stalls at 4194304 for 8 kHz -> 48 kHz
  // At 4194304 neighbouring floats are 0.5 apart, so adding the step of 1/6 rounds back to the
  // same position and the end at 4200000 is never reached. The call has to throw instead of
  // looping.
  EXPECT_THROW(GameUtils::GetWav(longInput, 48000, 8000), std::invalid_argument);
}

TEST(GameUtilsTest, PcmBytesSaturateAndReadBack) {
  // Values are scaled by 32767, truncated and stored low byte first: 0.5 gives 16383 = 0x3fff,
  // stored as ff 3f, and -1 gives -32767 = 0x8001.
  EXPECT_EQ(GameUtils::GetClipByte(std::vector<float>{0.f, 0.5f, -0.5f, 1.f, -1.f}),
            (Bytes{0, 0, 0xff, 0x3f, 0x01, 0xc0, 0xff, 0x7f, 0x01, 0x80}));
  // Values above the range stop at 32767 and NaN becomes 0. Below the range the stop is -32768,
  // one lower than what exactly -1 gives.
  EXPECT_EQ(GameUtils::GetClipByte(std::vector<float>{1.5f, 1.0000305f, NAN, -1.5f, -INFINITY}),
            (Bytes{0xff, 0x7f, 0xff, 0x7f, 0, 0, 0, 0x80, 0, 0x80}));
  // Reading back divides by 32767 as well, so 0x7fff is exactly 1 and 0x8000 falls slightly below
  // -1.
  auto f = GameUtils::GetFloatByByte(Bytes{0x00, 0x80, 0xff, 0x7f, 0x01, 0x00});
  ASSERT_EQ(f.size(), 3u);
  EXPECT_FLOAT_EQ(f[0], -1.00003052f);
  EXPECT_FLOAT_EQ(f[1], 1.0f);
  EXPECT_FLOAT_EQ(f[2], 3.05185094e-05f);
  // An odd last byte is dropped: three bytes hold one sample.
  EXPECT_EQ(GameUtils::GetFloatByByte(Bytes{1, 2, 3}).size(), 1u);
}

TEST(GameUtilsTest, ClipsRepeatChannelsAndSliceTheirFirstSamples) {
  // The input is mono and each value is repeated for every channel. samples() counts per channel,
  // so this clip reports 3 while holding 6 values.
  auto clip = GameUtils::GetClip("c", 2, 8000, std::vector<float>{0.1f, 0.2f, 0.3f});
  EXPECT_EQ(clip->samples(), 3);
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(std::vector<float>(clip->Values().begin(), clip->Values().end()),
            (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f}));
  // Start and end count single values, not groups of channels, and the end is left out: 0 to 3
  // gives three floats even on a clip with two channels.
  EXPECT_EQ(GameUtils::GetClipFloats(*clip, 0, 3), (std::vector<float>{0.1f, 0.1f, 0.2f}));
  std::vector<float> tenth;
  for (int i = 0; i < 10; ++i) tenth.push_back(static_cast<float>(i) / 10.0f);
  auto mono = GameUtils::GetClip("m", 1, 8000, tenth);
  EXPECT_EQ(GameUtils::GetClipFloats(*mono, 2, 5), (std::vector<float>{tenth[2], tenth[3], tenth[4]}));
  // An end past the data, an end before the start and a negative start are refused, not clamped.
  EXPECT_THROW(GameUtils::GetClipFloats(*mono, 2, 11), std::out_of_range);
  EXPECT_THROW(GameUtils::GetClipFloats(*mono, 5, 2), std::out_of_range);
  EXPECT_THROW(GameUtils::GetClipFloats(*mono, -1, 2), std::out_of_range);
  // A clip needs data, at least one channel and a rate above zero.
  EXPECT_THROW(GameUtils::GetClip("e", 1, 8000, {}), std::invalid_argument);
  EXPECT_THROW(GameUtils::GetClip("e", 0, 8000, tenth), std::invalid_argument);
  EXPECT_THROW(GameUtils::GetClip("e", 1, 0, tenth), std::invalid_argument);
}

TEST(LuaUtilsTest, LayerMasks) {
  using V = std::vector<std::int32_t>;
  // Each layer sets bit 1 << layer, and only the low five bits of the number count. So {0, 5} is 1
  // + 32 = 33, 32 wraps round to bit 0, 33 to bit 1, and -1 to bit 31, the sign bit.
  std::pair<V, std::int32_t> left[] = {{{0, 5}, 33}, {{31}, INT32_MIN}, {{32}, 1}, {{33}, 2}, {{-1}, INT32_MIN}};
  for (auto& [layers, mask] : left) EXPECT_EQ(LuaUtils::LeftOperation(layers), mask);
  // Here the first entry is a mask, not a layer, and each later entry takes out one bit: 33
  // without bit 5 is 1, and -1 without bits 31 and 0 is 2147483646. A mask alone comes back
  // unchanged.
  std::pair<V, std::int32_t> right[] = {{{33, 5}, 1}, {{-1, 31, 0}, 2147483646}, {{-1, -1}, 2147483647}, {{5}, 5}};
  for (auto& [layers, mask] : right) EXPECT_EQ(LuaUtils::RLeftOperation(layers), mask);
  EXPECT_THROW(LuaUtils::LeftOperation({}), std::invalid_argument);
  EXPECT_THROW(LuaUtils::RLeftOperation({}), std::invalid_argument);
}

// Replaces the system's URL opener with a recorder, so no test starts a browser, and restores the
// two settings that choose how an address is opened.
class OpenUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::platform::SetUrlOpener([this](const std::string& u) { opened_.push_back(u); });
  }
  void TearDown() override {
    // The opener points at this fixture, so it has to go before the fixture is destroyed.
    engine::platform::SetUrlOpener(nullptr);
    shell::AssetDataPath::OS = os_;
    shell::AssetDataPath::LocalClientVersion = version_;
  }
  std::vector<std::string> opened_;
  // GoogleTest builds a new fixture for each test, so these initialisers save the settings before
  // the test body can change them. TearDown puts them back even when an assertion ends the test
  // early.
  shell::OperatingSystem os_ = shell::AssetDataPath::OS;
  std::int32_t version_ = shell::AssetDataPath::LocalClientVersion;
};

TEST_F(OpenUrlTest, OnlyWebAddressesReachTheOpener) {
  GameUtils::OpenURL("https://a.b/c");
  // The scheme is matched without regard to case, and the rest reaches the opener unchanged, shell
  // characters included.
  GameUtils::OpenURL("HTTP://a.b/$(touch x);y");
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://a.b/c", "HTTP://a.b/$(touch x);y"}));
  // Besides other schemes, this covers a valid address that is not at the start, a scheme that
  // merely begins with "http", the empty string and a line break inside the address.
  for (const char* bad : {"file:///etc/passwd", "-e http://x", "javascript:alert(1)", "httpx://a", "", "http://a\nb"})
    EXPECT_THROW(GameUtils::OpenURL(bad), std::invalid_argument) << bad;
  EXPECT_EQ(opened_.size(), 2u);
}

TEST_F(OpenUrlTest, NewIosClientsOpenThroughTheSdk) {
  engine::World world;
  std::vector<std::string> events;
  struct Recording : shell::SDKBase {
    std::vector<std::string>* events;
    void AfSdk_Event(const std::string& s) override { events->push_back(s); }
  };
  auto sdk = std::make_shared<Recording>();
  // A class defined inside a function cannot use that function's locals, so the recorder is handed
  // a pointer to the list.
  sdk->events = &events;
  shell::SDKManager::GetInstance().MsdkApi = sdk;
  shell::AssetDataPath::OS = shell::OperatingSystem::IOS;
  // The SDK route needs both iOS and a client version of at least 16. Version 15 on iOS and
  // version 16 on Android each fail one condition and go to the ordinary opener.
  shell::AssetDataPath::LocalClientVersion = 16;
  GameUtils::OpenURL("https://a.b/c");
  EXPECT_EQ(events, (std::vector<std::string>{"Web,https://a.b/c"}));
  EXPECT_TRUE(opened_.empty());
  shell::AssetDataPath::LocalClientVersion = 15;
  GameUtils::OpenURL("https://a.b/c");
  shell::AssetDataPath::OS = shell::OperatingSystem::ANDROID;
  shell::AssetDataPath::LocalClientVersion = 16;
  GameUtils::OpenURL("https://a.b/d");
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://a.b/c", "https://a.b/d"}));
  EXPECT_EQ(events.size(), 1u);
}

TEST(GameUtilsLuaTest, ScriptsReachTheUtilitiesWithBytesAsStrings) {
  engine::World world;
  lua::bind::Context context;
  shell::luaapi::Register(context);
  lua_State* L = context.L();
  luaL_openlibs(L);
  // "AP8A" decodes to 00 ff 00, so a length of 3 shows that zero bytes survive the trip into a Lua
  // string. The expiry, 3600 + 2147483647, passes int32 and shows that scripts hand over 64-bit
  // numbers.
  const char* code = R"(
    local mac = GameUtils.GetStrX2(GameUtils.GetHMACSHA256("what do ya want for nothing?", "Jefe"))
    local bin = GameUtils.GetBase64Byte("AP8A")
    local c = GameUtils.AuthCode("a b,c", true, "k", 3600, 2147483647)
    local clip = GameUtils.GetClip("c", 2, 8000, {0.5, -0.5})
    local f = GameUtils.GetClipFloats(clip, 0, 2)
    local ok, err = pcall(GameUtils.GetBase64Byte, "TWE")
    return mac, #bin, GameUtils.AuthCode(c, false, "k", 0, 0), clip.samples, clip.channels, f[1], f[2],
           ok, err, GameUtils.IsNull(nil), LuaUtils.LeftOperation({0, 5}), GameUtils.GetStrX2(bin)
  )";
  ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
  // The stack was empty before the script ran, so positive indexes follow the order of its return
  // values.
  EXPECT_STREQ(lua_tostring(L, 1), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(lua_tointeger(L, 2), 3);
  EXPECT_STREQ(lua_tostring(L, 3), "a b,c");
  EXPECT_EQ(lua_tointeger(L, 4), 2);
  EXPECT_EQ(lua_tointeger(L, 5), 2);
  EXPECT_EQ(lua_tonumber(L, 6), 0.5);
  // Both floats are 0.5 because the clip repeats each input for its two channels; -0.5 starts at
  // the third value.
  EXPECT_EQ(lua_tonumber(L, 7), 0.5);
  EXPECT_FALSE(lua_toboolean(L, 8));
  // The C++ exception arrives in the script as an ordinary Lua error that pcall catches, with its
  // message kept.
  EXPECT_NE(std::string(lua_tostring(L, 9)).find("invalid Base64"), std::string::npos) << lua_tostring(L, 9);
  EXPECT_TRUE(lua_toboolean(L, 10));
  EXPECT_EQ(lua_tointeger(L, 11), 33);
  EXPECT_STREQ(lua_tostring(L, 12), "00ff00");
}

}  // namespace

namespace {
TEST(LuaUtilsNavTest, SamplesAndRaycastsOnTheCurrentMesh) {
  engine::World world;
  lua::bind::Context context;
  shell::luaapi::Register(context);
  lua_State* L = context.L();
  luaL_openlibs(L);
  // A flat square of 10 by 10 at height 0, made of two triangles wound so that their normals point
  // up. Each triangle has its own entry in areas.
  std::vector<engine::Vector3> v = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
  std::vector<std::int32_t> idx = {0, 2, 1, 0, 3, 2};
  std::vector<std::uint8_t> areas = {2, 2};
  auto mesh = engine::nav::NavMesh::Bake(v, idx, areas);
  std::string bytes(mesh->Data().begin(), mesh->Data().end());
  // The baked mesh is binary and may hold zero bytes, so it is pushed with its length instead of
  // as a C string.
  lua_pushlstring(L, bytes.data(), bytes.size());
  lua_setglobal(L, "baked");
  // The order matters: the first check needs no mesh to be loaded yet. The far point is 90 off on
  // both x and z from the corner at (10, 0, 10), about 127 away, so only the long query finds it.
  // The ray toward x = 20 stops at the edge, x = 10. Layers 0 and 1 make mask 3, which lacks the
  // bit 4 of area 2, so that query returns its input.
  const char* code = R"(
    local function near(p, x, y, z) return math.abs(p.x - x) < 0.06 and math.abs(p.y - y) < 0.06 and math.abs(p.z - z) < 0.06 end
    local far = Vector3(100, 0, 100)
    assert(LuaUtils.NavMeshSamplePosition(far, -1) == far, "no mesh yet: unchanged")
    NavMesh.Load(baked)
    assert(near(LuaUtils.NavMeshSamplePosition(Vector3(5, 3, 5), -1), 5, 0, 5))
    assert(near(LuaUtils.NavMeshSamplePosition(Vector3(5, 10, 5), -1), 5, 0, 5), "found by the 50-unit query")
    assert(LuaUtils.NavMeshSamplePosition(far, -1) == far, "127 away: unchanged")
    assert(near(LuaUtils.NavMeshSampleLongPosition(far, -1), 10, 0, 10))
    assert(near(LuaUtils.NavMeshRaycast(Vector3(1, 0, 1), Vector3(20, 0, 1), -1), 10, 0, 1))
    assert(near(LuaUtils.NavMeshRaycast(Vector3(1, 0, 1), Vector3(5, 0, 5), -1), 5, 0, 5))
    local p = Vector3(5, 0, 5)
    assert(LuaUtils.NavMeshSamplePosition(p, LuaUtils.LeftOperation({0, 1})) == p, "the mask excludes area 2")
    assert(near(LuaUtils.NavMeshSamplePosition(p, LuaUtils.LeftOperation({2})), 5, 0, 5))
    local status, corners = NavMesh.CalculatePath(Vector3(1, 0, 1), Vector3(9, 0, 9))
    assert(status == NavMeshPathStatus.PathComplete and #corners >= 2)
    NavMesh.Clear()
  )";
  ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
}
}  // namespace
