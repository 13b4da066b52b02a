#pragma once
// The enciphering core of GameUtils::AuthCode, in one pass over the text: the
// check digest and the keystream run in the same loop (both are latency
// chains, so the processor overlaps them), then the enciphered units go to
// UTF-8 and URL-safe Base64 with vector code where the processor has it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace shell::luautil {

// Which code the byte kernels use: the best the processor has, or plain C.
enum class CipherPath { Best, Portable };

// True when every byte of s is one that escaping keeps (A-Z a-z 0-9 - _ . space).
bool AllUnreserved(std::string_view s, CipherPath path = CipherPath::Best);

// Appends to out: URL-safe Base64 ('-' and '_', no padding) of the UTF-8 form
// of RC4(head + hex(md5(body + tail))[0..16) + body), every enciphered byte
// taken as a code point 0..255. The RC4 key is the 64-byte cryptKey.
void AppendEnciphered(std::string& out, std::string_view head, std::string_view body, std::string_view tail,
                      std::string_view cryptKey, CipherPath path = CipherPath::Best);

// The kernels, exposed so tests can hold each path to a plain reference.
// out needs room for 2 * n + 16 bytes; returns the bytes written.
std::size_t Latin1ToUtf8(const std::uint8_t* in, std::size_t n, std::uint8_t* out, CipherPath path);
// URL-safe alphabet, no padding; out needs room for (4 * n + 2) / 3 + 16 bytes.
std::size_t Base64UrlEncode(const std::uint8_t* in, std::size_t n, char* out, CipherPath path);

}  // namespace shell::luautil
