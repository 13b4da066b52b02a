// The cipher's byte kernels, each path against a plain reference, and whole
// texts of every size class through the cipher and back.
#include "shell/luautil/Cipher.h"
#include "shell/luautil/GameUtils.h"
#include "shell/luautil/Text.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

namespace {
using shell::luautil::CipherPath;
using shell::luautil::GameUtils;

// 0 to 3 cover each Base64 remainder. The rest lie around 8, 16, 28, 64 and 4096, so a kernel that
// works in blocks runs with full blocks as well as with a tail of one byte or one byte short.
constexpr std::size_t kLengths[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 27, 28, 29, 63, 64, 65, 100, 4095, 4097, 70001};
constexpr CipherPath kPaths[] = {CipherPath::Best, CipherPath::Portable};

// The standard fixes the output of mt19937 for a given seed, so a length that fails does so with
// the same bytes on every run.
std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

TEST(CipherTest, KernelsMatchPlainReferencesOnEveryPath) {
  for (CipherPath path : kPaths) {
    for (std::size_t n : kLengths) {
      auto in = RandomBytes(n, static_cast<unsigned>(n));
      // Latin-1 is the first 256 code points, so widening each byte to one UTF-16 unit gives the
      // same text for the reference converter.
      std::u16string units(in.begin(), in.end());
      // A Latin-1 byte needs at most two bytes in UTF-8, so 2n bounds the result. The 16 spare
      // bytes are cut off by the returned length.
      std::vector<std::uint8_t> utf8(2 * n + 16);
      utf8.resize(shell::luautil::Latin1ToUtf8(in.data(), n, utf8.data(), path));
      EXPECT_EQ(std::string(utf8.begin(), utf8.end()), shell::luautil::Utf16ToUtf8(units)) << n;

      // Padded Base64 takes four characters for each started group of three bytes, and
      // EVP_EncodeBlock also writes a closing NUL that its return value leaves out. One byte needs
      // 5 here and returns 4.
      std::string want(4 * ((n + 2) / 3) + 1, '\0');
      want.resize(static_cast<std::size_t>(
          EVP_EncodeBlock(reinterpret_cast<unsigned char*>(want.data()), in.data(), static_cast<int>(n))));
      while (!want.empty() && want.back() == '=') want.pop_back();
      for (char& c : want) c = c == '+' ? '-' : c == '/' ? '_' : c;
      // Without padding the length is 4n/3 rounded up: 1 byte gives 2 characters, 2 give 3, and 3
      // give 4.
      std::string got((4 * n + 2) / 3 + 16, '\0');
      got.resize(shell::luautil::Base64UrlEncode(in.data(), n, got.data(), path));
      EXPECT_EQ(got, want) << n;
    }
  }
}

TEST(CipherTest, OneCharacterToEscapeAnywhereIsFound) {
  const std::string kept = "Az09-_. azZA0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (CipherPath path : kPaths) {
    EXPECT_TRUE(shell::luautil::AllUnreserved(kept, path));
    // Steps of 5 bring the changed byte to every offset within an 8-byte word.
    for (std::size_t at = 0; at < kept.size(); at += 5) {
      for (unsigned c = 0; c < 256; ++c) {
        std::string s = kept;
        s[at] = static_cast<char>(c);
        // An escaped ASCII character grows to three, as '&' does to %26, so a size of 1 means it
        // was kept. The range test must come first, because a lone byte from 0x80 up is not valid
        // UTF-8 and the escaper throws on it.
        bool keep = c < 0x80 && shell::luautil::EscapeCodePoints(std::string(1, static_cast<char>(c))).size() == 1;
        EXPECT_EQ(shell::luautil::AllUnreserved(s, path), keep) << "byte " << c << " at " << at;
      }
    }
  }
}

TEST(CipherTest, TextsOfEverySizeGoThroughAndBack) {
  // Every length around the digest's 64-byte blocks and the encoder's pieces,
  // with text that needs escaping and text that does not.
  for (std::size_t n : kLengths) {
    std::string plain(n, 'a'), mixed;
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<char>('a' + i % 26);
    // n counts pieces, not bytes, as "é" takes two: n = 8 has it at 0 and 7 and makes 10 bytes.
    for (std::size_t i = 0; i < n; ++i) mixed += i % 7 == 0 ? "é" : i % 11 == 0 ? "&" : std::string(1, 'k');
    for (const std::string& text : {plain, mixed}) {
      std::string enc = GameUtils::AuthCode(text, true, "k3y", 3600, 1700000000);
      // This holds for n = 0 too: enciphering an empty text still gives a non-empty result, so ""
      // can stand for failure.
      ASSERT_FALSE(enc.empty()) << n;
      EXPECT_EQ(enc.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos);
      EXPECT_EQ(GameUtils::AuthCode(enc, false, "k3y", 0, 0), text) << n;
    }
  }
}

}  // namespace
