/*
 * Turns a message into enciphered text: MD5 digests the body and tail, RC4 enciphers the head, a
 * check taken from the digest and the body, and the result is widened from Latin-1 to UTF-8 and
 * written as unpadded URL-style Base64. AppendEnciphered drives all of this and relies on one RC4
 * state being used strictly in output order. The byte kernels exist in a plain and an SSSE3 form
 * that must give identical results; CipherPath picks between them on each call.
 */
#include "shell/luautil/Cipher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
// The attribute lets single functions use SSSE3 while the rest of the file is built for the
// baseline processor, so such functions may run only after HasSsse3 has returned true.
#define RT_CIPHER_SSSE3 __attribute__((target("ssse3")))
#endif

namespace shell::luautil {
namespace {

// Indexed with 6-bit values, 0 to 63. Base64Vector does not read this string but holds the same
// ranges as offsets, so a change of order must be made in both.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The space is accepted here and the tilde is not. AllUnreservedVector encodes the same set in its
// nibble tables and has to be changed together with this test.
bool Keep(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ' ';
}

bool HasSsse3() {
#if defined(__x86_64__)
  // The processor is asked once, on the first call; later calls reuse the stored answer.
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
#else
  return false;
#endif
}

// Any path other than Best forces the plain kernels, even where SSSE3 is present.
bool UseVector(CipherPath path) { return path == CipherPath::Best && HasSsse3(); }

// --- MD5 (RFC 1321) with RC4 in the same loop ---------------------------------

constexpr std::uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The count c must lie between 1 and 31, since 0 would shift by 32, which is undefined. The rounds
// use 4 to 23.
inline std::uint32_t Rol(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
// Picks the bit of c where b is 1 and of d where b is 0, with three operations instead of the four
// of (b & c) | (~b & d). F2 is the same choice with d as the selector.
inline std::uint32_t F1(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return d ^ (b & (c ^ d)); }
inline std::uint32_t F2(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return c ^ (d & (b ^ c)); }
inline std::uint32_t F3(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; }
inline std::uint32_t F4(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return c ^ (b | ~d); }

// The array stays a permutation of 0 to 255, and i and j keep their place between calls, so
// consecutive runs continue one keystream.
struct Rc4 {
  std::uint8_t s[256];
  std::uint32_t i = 0, j = 0;
  explicit Rc4(std::string_view key) {
    for (int k = 0; k < 256; ++k) s[k] = static_cast<std::uint8_t>(k);
    // The key repeats until all 256 entries are mixed. Its length is the divisor, so the key must
    // not be empty.
    for (std::uint32_t k = 0, m = 0; k < 256; ++k) {
      m = (m + s[k] + static_cast<std::uint8_t>(key[k % key.size()])) & 255;
      std::swap(s[k], s[m]);
    }
  }
  // Each input byte is read before the output byte of the same position is written, so in and out
  // may be the same buffer. Since XOR undoes itself, the same call also deciphers.
  void Run(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      i = (i + 1) & 255;
      std::uint32_t si = s[i];
      j = (j + si) & 255;
      std::uint32_t sj = s[j];
      s[i] = static_cast<std::uint8_t>(sj);
      s[j] = static_cast<std::uint8_t>(si);
      out[k] = static_cast<std::uint8_t>(in[k] ^ s[(si + sj) & 255]);
    }
  }
};

// One MD5 step of round f, then one RC4 byte: two independent dependency
// chains the processor runs side by side.
#define RT_STEP(f, a, b, c, d, x, t, r, k)                            \
  do {                                                                \
    a = b + Rol(a + f(b, c, d) + (x) + (t), r);                       \
    if constexpr (kRc4) {                                             \
      i = (i + 1) & 255;                                              \
      std::uint32_t si = S[i];                                        \
      j = (j + si) & 255;                                             \
      std::uint32_t sj = S[j];                                        \
      S[i] = static_cast<std::uint8_t>(sj);                           \
      S[j] = static_cast<std::uint8_t>(si);                           \
      out[k] = static_cast<std::uint8_t>(in[k] ^ S[(si + sj) & 255]); \
    }                                                                 \
  } while (0)

// MD5 over nblocks 64-byte blocks of in; with kRc4, also RC4 of the same bytes into out.
template <bool kRc4>
__attribute__((noinline)) void Md5Blocks(std::uint32_t h[4], Rc4* rc4, const std::uint8_t* in, std::uint8_t* out,
                                         std::size_t nblocks) {
  // rc4 and out are touched only when kRc4 is true, so the digest-only form may pass null for
  // both.
  std::uint8_t* S = kRc4 ? rc4->s : nullptr;
  // The indexes are worked on as local copies and stored back at the end; until then the object's
  // own i and j are out of date.
  std::uint32_t i = kRc4 ? rc4->i : 0, j = kRc4 ? rc4->j : 0;
  std::uint32_t A = h[0], B = h[1], C = h[2], D = h[3];
  // out stays put in the digest-only form, where it is null.
  for (std::size_t n = 0; n < nblocks; ++n, in += 64, out += kRc4 ? 64 : 0) {
    std::uint32_t X[16];
    // The copy allows input at any alignment. MD5 reads its words in little-endian order, hence
    // the swap on big-endian machines.
    std::memcpy(X, in, 64);
    if constexpr (std::endian::native == std::endian::big)
      for (auto& x : X) x = __builtin_bswap32(x);
    std::uint32_t a = A, b = B, c = C, d = D;
#pragma GCC unroll 16
    // Four steps per turn, with the roles of a to d shifted by one each time, so no values have to
    // be moved between variables. The 64 steps of a block match its 64 bytes, which is why one
    // step index serves MD5 and RC4 alike.
    for (int k = 0; k < 16; k += 4) {
      RT_STEP(F1, a, b, c, d, X[k], kMd5K[k], 7, k);
      RT_STEP(F1, d, a, b, c, X[k + 1], kMd5K[k + 1], 12, k + 1);
      RT_STEP(F1, c, d, a, b, X[k + 2], kMd5K[k + 2], 17, k + 2);
      RT_STEP(F1, b, c, d, a, X[k + 3], kMd5K[k + 3], 22, k + 3);
    }
#pragma GCC unroll 16
    // Step k reads word (5k + 1) mod 16. For k = 16 the four calls take words 1, 6, 11 and 0.
    for (int k = 16; k < 32; k += 4) {
      RT_STEP(F2, a, b, c, d, X[(5 * k + 1) & 15], kMd5K[k], 5, k);
      RT_STEP(F2, d, a, b, c, X[(5 * k + 6) & 15], kMd5K[k + 1], 9, k + 1);
      RT_STEP(F2, c, d, a, b, X[(5 * k + 11) & 15], kMd5K[k + 2], 14, k + 2);
      RT_STEP(F2, b, c, d, a, X[(5 * k + 16) & 15], kMd5K[k + 3], 20, k + 3);
    }
#pragma GCC unroll 16
    // Step k reads word (3k + 5) mod 16, starting with 5, 8, 11 and 14.
    for (int k = 32; k < 48; k += 4) {
      RT_STEP(F3, a, b, c, d, X[(3 * k + 5) & 15], kMd5K[k], 4, k);
      RT_STEP(F3, d, a, b, c, X[(3 * k + 8) & 15], kMd5K[k + 1], 11, k + 1);
      RT_STEP(F3, c, d, a, b, X[(3 * k + 11) & 15], kMd5K[k + 2], 16, k + 2);
      RT_STEP(F3, b, c, d, a, X[(3 * k + 14) & 15], kMd5K[k + 3], 23, k + 3);
    }
#pragma GCC unroll 16
    // Step k reads word 7k mod 16, starting with 0, 7, 14 and 5.
    for (int k = 48; k < 64; k += 4) {
      RT_STEP(F4, a, b, c, d, X[(7 * k) & 15], kMd5K[k], 6, k);
      RT_STEP(F4, d, a, b, c, X[(7 * k + 7) & 15], kMd5K[k + 1], 10, k + 1);
      RT_STEP(F4, c, d, a, b, X[(7 * k + 14) & 15], kMd5K[k + 2], 15, k + 2);
      RT_STEP(F4, b, c, d, a, X[(7 * k + 21) & 15], kMd5K[k + 3], 21, k + 3);
    }
    A += a, B += b, C += c, D += d;
  }
  h[0] = A, h[1] = B, h[2] = C, h[3] = D;
  // Without this the run over the bytes after the last whole block would repeat keystream already
  // used.
  if constexpr (kRc4) rc4->i = i, rc4->j = j;
}
#undef RT_STEP

// --- byte kernels -------------------------------------------------------------

std::size_t Latin1ToUtf8Plain(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::uint8_t* o = out;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint8_t c = in[k];
    // A byte from 0x80 up becomes two: 0xE9 gives 0xC3 and 0xA9. The output therefore needs room
    // for 2n bytes.
    if (c < 0x80) {
      *o++ = c;
    } else {
      *o++ = static_cast<std::uint8_t>(0xC0 | (c >> 6));
      *o++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<std::size_t>(o - out);
}

// Writes no padding characters, so 1 leftover byte gives 2 characters and 2 give 3.
std::size_t Base64Plain(const std::uint8_t* in, std::size_t n, char* out) {
  char* o = out;
  std::size_t k = 0;
  for (; k + 3 <= n; k += 3) {
    // The bytes 4D 61 6E form 0x4D616E, whose fields 19, 22, 5 and 46 come out as TWFu. The top
    // field needs no mask because v has only 24 bits.
    std::uint32_t v = static_cast<std::uint32_t>(in[k]) << 16 | static_cast<std::uint32_t>(in[k + 1]) << 8 | in[k + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
    o += 4;
  }
  // The missing low bytes count as zero: a lone 4D gives the fields 19 and 16, so TQ.
  if (n - k == 1) {
    std::uint32_t v = static_cast<std::uint32_t>(in[k]) << 16;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
  } else if (n - k == 2) {
    std::uint32_t v = static_cast<std::uint32_t>(in[k]) << 16 | static_cast<std::uint32_t>(in[k + 1]) << 8;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
  }
  return static_cast<std::size_t>(o - out);
}

#if defined(__x86_64__)
// Shuffles that keep each lead byte and the continuation bytes of the set
// bits: byte i of 8 becomes one UTF-8 byte, or two when its bit is set.
struct CompactTable {
  // The alignment is required by the _mm_load_si128 calls that read these rows.
  alignas(16) std::uint8_t shuffle[256][16];
  std::uint8_t length[256];
  CompactTable() {
    for (int m = 0; m < 256; ++m) {
      int o = 0;
      for (int b = 0; b < 8; ++b) {
        // The source holds lead and continuation bytes interleaved, so byte b has its pair at 2b
        // and 2b + 1. Mask 2 selects 0, 2, 3, 4, 6 and so on up to 14, a length of 9.
        shuffle[m][o++] = static_cast<std::uint8_t>(2 * b);
        if (m & (1 << b)) shuffle[m][o++] = static_cast<std::uint8_t>(2 * b + 1);
      }
      length[m] = static_cast<std::uint8_t>(o);
      while (o < 16) shuffle[m][o++] = 0x80;
    }
  }
};
// Filled by its constructor during static initialisation, which must have happened before the
// vector kernel runs.
const CompactTable kCompact;

// Each store writes a full 16 bytes although only 8 to 16 of them count; the next store overwrites
// the surplus. The stores still stay within 2n bytes of out.
RT_CIPHER_SSSE3 std::size_t Latin1ToUtf8Vector(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::uint8_t* o = out;
  std::size_t k = 0;
  const __m128i low6 = _mm_set1_epi8(0x3F), cont = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i lead = _mm_set1_epi8(static_cast<char>(0xC0)), two = _mm_set1_epi8(0x03);
  for (; k + 16 <= n; k += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    // As signed numbers the bytes from 0x80 up are negative, so this marks exactly those that need
    // two bytes.
    __m128i high = _mm_cmplt_epi8(x, _mm_setzero_si128());
    // The shift works on 16-bit lanes and drags in bits of the neighbouring byte; the mask removes
    // them.
    __m128i top = _mm_or_si128(lead, _mm_and_si128(_mm_srli_epi16(x, 6), two));
    __m128i first = _mm_or_si128(_mm_and_si128(high, top), _mm_andnot_si128(high, x));
    __m128i second = _mm_or_si128(cont, _mm_and_si128(x, low6));
    int m = _mm_movemask_epi8(high);
    int lo = m & 0xFF, hi = m >> 8;
    __m128i a = _mm_shuffle_epi8(_mm_unpacklo_epi8(first, second),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[lo])));
    __m128i b = _mm_shuffle_epi8(_mm_unpackhi_epi8(first, second),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[hi])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
    o += kCompact.length[lo];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), b);
    o += kCompact.length[hi];
  }
  o += Latin1ToUtf8Plain(in + k, n - k, o);
  return static_cast<std::size_t>(o - out);
}

// 12 bytes to 16 characters per step: split into 6-bit fields with two
// multiplies, then map the fields to the alphabet through one table shuffle.
RT_CIPHER_SSSE3 std::size_t Base64Vector(const std::uint8_t* in, std::size_t n, char* out) {
  char* o = out;
  std::size_t k = 0;
  // Repeats the middle byte of each group of three, so that every 16-bit lane contains two
  // complete 6-bit fields.
  const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // Each entry is the distance from a field's value to its character, chosen by the range the
  // field falls in.
  const __m128i shift = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                      '0' - 52, '0' - 52, '0' - 52, '-' - 62, '_' - 63, 'A', 0, 0);
  // A step loads 16 bytes but uses 12, so it needs 16 left to read. The rest goes to the plain
  // encoder, which also handles the incomplete last group.
  for (; k + 16 <= n; k += 12, o += 16) {
    __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)), spread);
    // The high half of a product acts as a right shift per lane, by 10 and by 6 here; the low half
    // in the next line acts as a left shift, by 4 and by 8.
    __m128i t0 = _mm_mulhi_epu16(_mm_and_si128(x, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    __m128i t1 = _mm_mullo_epi16(_mm_and_si128(x, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    __m128i idx = _mm_or_si128(t0, t1);
    // Fields up to 51 become 0, 52 to 61 become 1 to 10, and 62 and 63 become 11 and 12. The next
    // line moves fields below 26 to 13, so field 19 gets 'A' added and gives T.
    __m128i sel = _mm_subs_epu8(idx, _mm_set1_epi8(51));
    sel = _mm_or_si128(sel, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), idx), _mm_set1_epi8(13)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_add_epi8(idx, _mm_shuffle_epi8(shift, sel)));
  }
  o += Base64Plain(in + k, n - k, o);
  return static_cast<std::size_t>(o - out);
}

// Each byte's high and low nibble pick bit sets whose overlap is non-zero
// exactly for the kept characters.
RT_CIPHER_SSSE3 bool AllUnreservedVector(const std::uint8_t* p, std::size_t n) {
  const __m128i lowSets =
      _mm_setr_epi8(0x1B, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1C, 0x04, 0x04, 0x05, 0x05, 0x0C);
  const __m128i highSets = _mm_setr_epi8(0, 0, 0x01, 0x02, 0x04, 0x08, 0x04, 0x10, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  std::size_t k = 0;
  __m128i bad = _mm_setzero_si128();
  for (; k + 16 <= n; k += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    __m128i lo = _mm_shuffle_epi8(lowSets, _mm_and_si128(x, nibble));
    __m128i hi = _mm_shuffle_epi8(highSets, _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128()));
    // Tests the collected result at the first block and then every 1024 bytes, so a refused byte
    // near the start ends the scan early at little cost. Blocks after the last such test are
    // covered below the loop.
    if ((k & 1023) == 0 && _mm_movemask_epi8(bad) != 0) return false;
  }
  if (_mm_movemask_epi8(bad) != 0) return false;
  for (; k < n; ++k)
    if (!Keep(p[k])) return false;
  return true;
}
#endif

}  // namespace

// An empty string passes, as no byte fails the test.
bool AllUnreserved(std::string_view s, CipherPath path) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
#if defined(__x86_64__)
  if (UseVector(path)) return AllUnreservedVector(p, s.size());
#endif
  for (std::size_t k = 0; k < s.size(); ++k)
    if (!Keep(p[k])) return false;
  return true;
}

// Returns the number of bytes written; out must have room for 2n.
std::size_t Latin1ToUtf8(const std::uint8_t* in, std::size_t n, std::uint8_t* out, CipherPath path) {
#if defined(__x86_64__)
  if (UseVector(path)) return Latin1ToUtf8Vector(in, n, out);
#endif
  return Latin1ToUtf8Plain(in, n, out);
}

// Returns the number of characters written, which is 4n / 3 rounded up, and 0 for empty input.
std::size_t Base64UrlEncode(const std::uint8_t* in, std::size_t n, char* out, CipherPath path) {
#if defined(__x86_64__)
  if (UseVector(path)) return Base64Vector(in, n, out);
#endif
  return Base64Plain(in, n, out);
}

// Appends to out and keeps what it already holds. The tail enters the digest but not the output,
// and the head is enciphered but not digested. None of the views may point into out, because
// resizing can move its storage.
void AppendEnciphered(std::string& out, std::string_view head, std::string_view body, std::string_view tail,
                      std::string_view cryptKey, CipherPath path) {
  const auto* src = reinterpret_cast<const std::uint8_t*>(body.data());
  const std::size_t n = body.size();
  // The check adds 16 hex digits, so the 64-byte buffers allow a head of up to 48 bytes. A longer
  // one throws before out is touched.
  const std::size_t headLen = head.size() + 16;
  Rc4 rc4(cryptKey);
  // The keystream for the head and check comes first; the check is known
  // only once the body has been digested.
  std::uint8_t headStream[64];
  std::uint8_t headPlain[64] = {};
  if (headLen > sizeof headPlain) throw std::invalid_argument("AppendEnciphered: head too long");
  // Enciphering zeros yields the bare keystream, which is set aside until the check is known. This
  // run must precede the body's to keep the stream in output order.
  rc4.Run(headPlain, headStream, headLen);

  // The enciphered body waits at the end of the output, which the encoder
  // fills from the front: it writes at most 8/3 characters per unit read and
  // starts 5/3 of the body (plus slack) behind, so it never reaches bytes
  // still unread.
  const std::size_t units = headLen + n;
  const std::size_t start = out.size();
  // One unit becomes at most 2 UTF-8 bytes, and 3 bytes become 4 characters, hence 8/3 rounded up.
  // For 30 units that is 80, plus 32 of slack.
  const std::size_t room = (8 * units + 2) / 3 + 32;
  out.resize(start + room);
  auto* enciphered = reinterpret_cast<std::uint8_t*>(out.data() + start + room - n);
  std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const std::size_t whole = n / 64;
  Md5Blocks<true>(h, &rc4, src, enciphered, whole);
  // Enciphers the 0 to 63 bytes after the last whole block, continuing where Md5Blocks left the
  // state.
  rc4.Run(src + whole * 64, enciphered + whole * 64, n - whole * 64);

  // Digest the rest of the body, the tail and the padding.
  std::string last(body.substr(whole * 64));
  last.append(tail);
  // The length covers the body and tail in full, not just the part still to be digested.
  const std::uint64_t bits = (static_cast<std::uint64_t>(n) + tail.size()) * 8;
  // Padding ends at 56 mod 64 so that the 8 length bytes complete a block. A body of 100 and a
  // tail of 10 leave 46 bytes here, padded to 56 and closed at 64, with a length of 880 bits.
  last += static_cast<char>(0x80);
  while (last.size() % 64 != 56) last += '\0';
  for (int b = 0; b < 8; ++b) last += static_cast<char>(bits >> (8 * b));
  Md5Blocks<false>(h, nullptr, reinterpret_cast<const std::uint8_t*>(last.data()), nullptr, last.size() / 64);

  static const char* kHex = "0123456789abcdef";
  std::memcpy(headPlain, head.data(), head.size());
  // Takes the first 8 digest bytes, lowest byte of each word first: a word 0x67452301 would be
  // written as 01234567.
  for (int b = 0; b < 8; ++b) {
    auto byte = static_cast<std::uint8_t>(h[b / 4] >> (8 * (b % 4)));
    headPlain[head.size() + 2 * b] = static_cast<std::uint8_t>(kHex[byte >> 4]);
    headPlain[head.size() + 2 * b + 1] = static_cast<std::uint8_t>(kHex[byte & 15]);
  }
  for (std::size_t k = 0; k < headLen; ++k) headPlain[k] ^= headStream[k];

  // UTF-8 then Base64 a piece at a time, carrying the 0..2 bytes that do not
  // fill a group of three into the next piece.
  char* w = out.data() + start;
  constexpr std::size_t kPiece = 4096;
  // A piece can double to 8192 bytes, and up to 2 carried bytes stand before it.
  std::uint8_t utf8[2 * kPiece + 32];
  std::size_t carry = 0;
  auto feed = [&](const std::uint8_t* p, std::size_t len, bool final) {
    std::size_t have = carry + Latin1ToUtf8(p, len, utf8 + carry, path);
    // Only whole groups of three are encoded before the final call, since a short group in the
    // middle would break the Base64 stream. From 8192 bytes 8190 are encoded and 2 carried over.
    std::size_t groups = final ? have : have / 3 * 3;
    w += Base64UrlEncode(utf8, groups, w, path);
    carry = have - groups;
    std::memmove(utf8, utf8 + groups, carry);
  };
  feed(headPlain, headLen, false);
  for (std::size_t k = 0; k < n; k += kPiece) feed(enciphered + k, std::min(kPiece, n - k), false);
  // Encodes the carried bytes as the short last group; with no carry it adds nothing.
  feed(nullptr, 0, true);
  // Cuts off the unused room along with the enciphered bytes parked at the end.
  out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace shell::luautil
