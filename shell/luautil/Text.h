#pragma once
// Text helpers of the script utilities: UTF-8 and UTF-16 code units, the
// per-code-point URL escaping the web cipher sends, Base64 and hexadecimal.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace shell::luautil {

// Strict UTF-8 to UTF-16 (no overlongs, no surrogates, nothing above
// U+10FFFF). Throws std::invalid_argument naming the byte offset.
std::u16string Utf8ToUtf16(std::string_view s);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// UTF-16 code units in a UTF-8 text (as the scripts' peers count characters);
// invalid bytes count one each.
std::size_t Utf16Length(std::string_view s);

// Escapes every code point except A-Z a-z 0-9 '-' '_' '.' and the space as
// upper-case %XX of its UTF-8 bytes: "a,b" -> "a%2Cb", a 4-byte emoji to
// %F0%9F%98%80 (one code point, never two surrogate halves). Invalid UTF-8
// throws std::invalid_argument.
std::string EscapeCodePoints(std::string_view s);
// Form unescaping: '+' is a space, %XX a byte, then strict UTF-8. Throws
// std::invalid_argument on a malformed '%' or invalid UTF-8.
std::string UnescapeForm(std::string_view s);

// Standard Base64 with padding.
std::string Base64Encode(std::span<const std::uint8_t> bytes);
// Skips ASCII whitespace; otherwise strict (length a multiple of 4, padding
// only at the end). Throws std::invalid_argument naming the offset.
std::vector<std::uint8_t> Base64Decode(std::string_view text);

std::string HexLower(std::span<const std::uint8_t> bytes);

}  // namespace shell::luautil
