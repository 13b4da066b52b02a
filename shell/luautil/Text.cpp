/*
 * Converts script text between UTF-8, UTF-16, percent escapes, Base64 and hexadecimal. The
 * functions that read UTF-8 share one strict decoder, which moves the index past a valid code
 * point and leaves it in place on a bad one. The converting callers turn that failure into an
 * exception with the byte offset, while the length count takes the byte as one unit and goes on.
 * No state is kept between calls.
 */
#include "shell/luautil/Text.h"

#include <openssl/evp.h>

namespace shell::luautil {
namespace {

// One code point from s at i (advances i), or nullopt for invalid bytes.
std::optional<char32_t> NextCodePoint(std::string_view s, std::size_t& i) {
  // Reads through unsigned char, because a signed char would sign-extend bytes from 0x80 up and
  // upset the comparisons and shifts.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int n;
  char32_t cp, min;
  // The lead byte gives n, the number of continuation bytes, its own payload bits, and min, the
  // smallest value that needs this length. A stray continuation byte or a byte from 0xF8 up
  // matches no case.
  if ((c & 0xE0) == 0xC0) {
    n = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // i + n is the index of the last byte needed, so a 3-byte sequence at 0 requires a size of at
  // least 3.
  if (i + n >= s.size()) return std::nullopt;
  for (int k = 1; k <= n; ++k) {
    unsigned char t = b(i + k);
    if ((t & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (t & 0x3F);
  }
  // The bytes C0 80 decode to 0, below the min of 0x80 for two bytes, and are refused here as
  // overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // i moves only on success; callers rely on it still pointing at the bad byte after a failure.
  i += n + 1;
  return cp;
}

// Does not check cp, so callers pass at most 0x10FFFF and no surrogates. 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

[[noreturn]] void BadUtf8(std::size_t offset) {
  throw std::invalid_argument("invalid UTF-8 at byte " + std::to_string(offset));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ' ';
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: no code point takes more UTF-16 units than UTF-8 bytes.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    auto cp = NextCodePoint(s, i);
    if (!cp) BadUtf8(at);
    if (*cp < 0x10000) {
      out += static_cast<char16_t>(*cp);
    } else {
      // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, which gives D83D
      // and DE00.
      char32_t v = *cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    // A high surrogate counts as a pair only with a low one right after it: D83D DE00 joins to
    // 0x1F600, and the extra ++i skips the second half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::size_t Utf16Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto cp = NextCodePoint(s, i);
    if (!cp) {
      // The decoder did not move i, so without this step the loop would not end.
      ++i;
      ++n;
    } else {
      n += *cp >= 0x10000 ? 2 : 1;
    }
  }
  return n;
}

std::string EscapeCodePoints(std::string_view s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Room for the worst case of three characters per byte. The loop writes through o without bounds
  // checks, and the final resize cuts the unused tail.
  out.resize(s.size() * 3);
  char* o = out.data();
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (Unreserved(c)) {
        *o++ = static_cast<char>(c);
      } else {
        *o++ = '%';
        *o++ = kHex[c >> 4];
        *o++ = kHex[c & 15];
      }
      ++i;
      continue;
    }
    std::size_t at = i;
    if (!NextCodePoint(s, i)) BadUtf8(at);
    for (std::size_t k = at; k < i; ++k) {
      auto b = static_cast<unsigned char>(s[k]);
      *o++ = '%';
      *o++ = kHex[b >> 4];
      *o++ = kHex[b & 15];
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string UnescapeForm(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%') {
      // lo is read only when hi is a valid digit, which also proves that i + 2 is inside the text.
      int hi = i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
      int lo = hi >= 0 ? HexValue(s[i + 2]) : -1;
      if (lo < 0) throw std::invalid_argument("malformed escape at character " + std::to_string(i));
      bytes += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      bytes += c;
    }
  }
  // UTF-8 is checked on the finished bytes, since one character can be spread over several
  // escapes, as in %C3%A9.
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t at = i;
    if (!NextCodePoint(bytes, i)) BadUtf8(at);
  }
  return bytes;
}

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
  // Each started group of 3 bytes takes 4 characters: 1, 3 and 4 bytes give 4, 4 and 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  // EVP_EncodeBlock also writes a closing NUL after the text; it lands on the string's own
  // terminator.
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::vector<std::uint8_t> Base64Decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  // acc gathers 6 bits per character and have counts the characters of the open group. After
  // complete padding have is set to 4, which marks the text as closed.
  std::uint32_t acc = 0;
  int have = 0, pad = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    ++count;
    if (c == '=') {
      // Padding closes the last group: at most two, only in its last places.
      if (have < 2 || have == 4)
        throw std::invalid_argument("invalid Base64 padding at character " + std::to_string(i));
      ++pad;
      if (have + pad == 4) {
        if (have == 2) {
          // Two characters hold 12 bits, of which the upper 8 are the byte: "QQ==" has acc 0x410
          // and yields 0x41.
          out.push_back(static_cast<std::uint8_t>(acc >> 4));
        } else {
          // Three characters hold 18 bits, two bytes and 2 spare bits: "QUI=" yields 0x41 and
          // 0x42.
          out.push_back(static_cast<std::uint8_t>(acc >> 10));
          out.push_back(static_cast<std::uint8_t>(acc >> 2));
        }
        have = 4;
      }
      continue;
    }
    int v = value(c);
    // Once padding has begun, only more padding or whitespace may follow.
    if (v < 0 || pad > 0 || have == 4) throw std::invalid_argument("invalid Base64 character at " + std::to_string(i));
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (++have == 4) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
      have = 0;
    }
  }
  if (have == 4) return out;  // ended with padding
  // An open group is refused: "QQ=" ends with have 2 and pad 1.
  if (have != 0 || pad != 0 || count % 4 != 0)
    throw std::invalid_argument("invalid Base64 length " + std::to_string(count) + " (not a multiple of 4)");
  return out;
}

std::string HexLower(std::span<const std::uint8_t> bytes) {
  static const char* kHex = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  // Both digits are written even for small values, so 0x0A becomes "0a".
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace shell::luautil
