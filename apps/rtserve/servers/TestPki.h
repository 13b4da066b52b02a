#pragma once
// A test CA and server certificates, made in memory with OpenSSL the first
// time they are asked for (EC P-256 keys, so it takes milliseconds).
#include <filesystem>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace rtserve {

enum class CertKind {
  Good,        // signed by the test CA for 127.0.0.1, ::1 and localhost
  WrongHost,   // signed by the test CA for another host name only
  SelfSigned,  // right names, but signed by itself
  Expired,     // signed by the test CA, validity ended an hour ago
};

class TestPki {
 public:
  static const TestPki& Get();

  const std::string& CaPem() const { return caPem_; }
  // Writes the CA certificate as PEM (a CA bundle for the client).
  void WriteCa(const std::filesystem::path& file) const;

  // Owned by the TestPki; valid for the process's life.
  X509* Cert(CertKind kind) const { return certs_[static_cast<int>(kind)]; }
  EVP_PKEY* Key(CertKind kind) const { return keys_[static_cast<int>(kind)]; }

 private:
  TestPki();
  std::string caPem_;
  X509* ca_ = nullptr;
  EVP_PKEY* caKey_ = nullptr;
  X509* certs_[4] = {};
  EVP_PKEY* keys_[4] = {};
};

}  // namespace rtserve
