/*
 * Computes MD5 and SHA-256 through OpenSSL's EVP interface. The paths share the same steps: Begin
 * makes an initialised context, updates feed it bytes, and Finish closes the computation and
 * passes the raw digest to Hex. The one-shot calls and the file reader hold the context in a Ctx,
 * which frees it on return or throw, while Md5Stream keeps a raw pointer between calls and frees
 * it in its destructor.
 */
#include "engine/io/Digest.h"

#include "engine/io/Files.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace engine::io {
namespace {
struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

// Two digits per byte, high nibble first: 0xAF gives 'a' (10), then 'f' (15), so a 16-byte MD5
// becomes 32 characters.
std::string Hex(const unsigned char* d, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (unsigned i = 0; i < n; ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 15];
  }
  return out;
}

Ctx Begin(const EVP_MD* md) {
  Ctx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) throw std::runtime_error("digest init failed");
  return ctx;
}

std::string Finish(EVP_MD_CTX* ctx) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_DigestFinal_ex(ctx, d, &n) != 1) throw std::runtime_error("digest failed");
  return Hex(d, n);
}

std::string Once(const EVP_MD* md, const void* data, size_t size) {
  Ctx ctx = Begin(md);
  EVP_DigestUpdate(ctx.get(), data, size);
  return Finish(ctx.get());
}
}  // namespace

std::string Md5Hex(std::span<const std::uint8_t> b) { return Once(EVP_md5(), b.data(), b.size()); }
std::string Md5Hex(std::string_view t) { return Once(EVP_md5(), t.data(), t.size()); }
std::string Sha256Hex(std::span<const std::uint8_t> b) { return Once(EVP_sha256(), b.data(), b.size()); }
std::string Sha256Hex(std::string_view t) { return Once(EVP_sha256(), t.data(), t.size()); }

std::string Md5HexOfFile(const std::filesystem::path& file) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) throw IoError(file, "cannot open", errno);
  Ctx ctx = Begin(EVP_md5());
  unsigned char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) EVP_DigestUpdate(ctx.get(), buf, n);
  // fread returns 0 both at end of file and on an error; without this test a half-read file would
  // yield a plausible digest.
  if (std::ferror(f.get())) throw IoError(file, "cannot read", errno);
  return Finish(ctx.get());
}

// release() passes ownership to ctx_, a void* that keeps OpenSSL types out of the header.
Md5Stream::Md5Stream() : ctx_(Begin(EVP_md5()).release()) {}
Md5Stream::~Md5Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void Md5Stream::Update(std::span<const std::uint8_t> b) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), b.data(), b.size());
}
std::string Md5Stream::FinishHex() {
  std::string hex = Finish(static_cast<EVP_MD_CTX*>(ctx_));
  // EVP_DigestFinal_ex ends the computation; the context must be initialised again before it can
  // take more data.
  Reset();
  return hex;
}
void Md5Stream::Reset() {
  if (EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_md5(), nullptr) != 1)
    throw std::runtime_error("digest init failed");
}

}  // namespace engine::io
