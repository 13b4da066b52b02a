#pragma once
// Naming and byte ciphers shared by the bundle reader and rtpack: hashed file
// names, the script-bundle key (a setting) and the XOR stream over a key.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::assets {

// 32 lowercase hex digits of the MD5 of the bytes.
std::string Md5Hex(std::span<const std::uint8_t> bytes);
std::string Md5Hex(std::string_view text);
// Md5Hex of the ASCII-lowercased name.
std::string LowMd5(std::string_view name);
// The file name of a bundle or resource file: LowMd5(name) + ".bytes".
std::string HashedBundleName(std::string_view name);

// Setting that holds the script-bundle key; its default is the build's key.
inline constexpr const char* kBundleKeySetting = "assets.bundle_key";
std::string BundleKey();
// Names of the two enciphered script bundles.
inline constexpr const char* kConfigScriptBundle = "script/config.bytes";
inline constexpr const char* kCodeScriptBundle = "script/lua.bytes";
bool IsScriptBundleName(std::string_view bundleName);

// A key's bytes as the ciphers use them: ASCII kept, every other code point
// of the UTF-8 text becomes one '?'.
std::string AsciiKeyBytes(std::string_view utf8);

// out[i] = in[i] ^ key[(keyStart + i) % key.size()]; out is either in itself or
// does not overlap it. An
// empty key copies. Works a pre-expanded key period at a time so it vectorises.
void XorWithKey(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::string_view key,
                std::size_t keyStart);

// The stored form of a script bundle: the 8 leading bytes, then the container
// enciphered with key so that stored byte p (p >= 8) = plain[p - 8] ^ key[p % len].
std::vector<std::uint8_t> EncipherScriptBundle(std::span<const std::uint8_t> container, std::string_view key);
// The reverse: drops `skip` prefix bytes and the 8 leading bytes. Fewer than
// 9 bytes after the skip give an empty result.
std::vector<std::uint8_t> DecipherScriptBundle(std::span<const std::uint8_t> file, std::string_view key,
                                               std::size_t skip);

// The same, working in the buffer it is given (no second buffer of the size
// of the bundle).
std::vector<std::uint8_t> DecipherScriptBundleInPlace(std::vector<std::uint8_t> file, std::string_view key,
                                                      std::size_t skip);

}  // namespace engine::assets
