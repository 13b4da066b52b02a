/*
 * Parses a certificate, with any intermediates, and has OpenSSL verify it against the configured
 * CA bundle, where failure at any step gives false.
 */
#include "shell/launch/PassCertificate.h"

#include "engine/core/Config.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace shell {
namespace {
template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Free<X509, X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Free<X509_STORE, X509_STORE_free>>;
using CtxPtr = std::unique_ptr<X509_STORE_CTX, Free<X509_STORE_CTX, X509_STORE_CTX_free>>;
// Frees the certificates along with the stack, since sk_X509_push hands them over without taking a
// reference.
void FreeChain(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
}  // namespace

std::string PassCertificate::CaBundle() {
  return engine::Config::Get("web.ca_bundle", "/etc/ssl/certs/ca-certificates.crt");
}

bool PassCertificate::ValidateCertificate(std::span<const std::uint8_t> data) const {
  if (data.empty()) return false;
  X509Ptr leaf;
  std::unique_ptr<STACK_OF(X509), decltype(&FreeChain)> chain(sk_X509_new_null(), &FreeChain);
  const unsigned char* p = data.data();
  leaf.reset(d2i_X509(nullptr, &p, static_cast<long>(data.size())));
  if (!leaf) {
    // d2i_X509 may have moved p, so the PEM attempt starts again from data.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())),
                                                  &BIO_free);
    leaf.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!leaf) return false;
    while (X509* extra = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) sk_X509_push(chain.get(), extra);
  }
  StorePtr store(X509_STORE_new());
  // The bundle is loaded on each call, so a changed setting applies to the next check.
  if (!store || X509_STORE_load_file(store.get(), CaBundle().c_str()) != 1) return false;
  // Declared last so that it is freed first: the context borrows the store, leaf and chain.
  CtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), chain.get()) != 1) return false;
  // Zero and negative results both count as failure.
  return X509_verify_cert(ctx.get()) == 1;
}

}  // namespace shell
