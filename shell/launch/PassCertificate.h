#pragma once
// The certificate check of the shell's HTTP requests. The web layer always
// verifies the server's chain and host name against the CA bundle (setting
// "web.ca_bundle"); this object is that policy, and ValidateCertificate lets
// a caller check one certificate's chain against the same store.
#include <cstdint>
#include <span>
#include <string>

namespace shell {

class PassCertificate {
 public:
  // DER or PEM bytes: the leaf first, then any intermediates (PEM only).
  // True exactly when the chain verifies against the CA bundle. A host name
  // cannot be checked from the bytes alone; requests check it themselves.
  bool ValidateCertificate(std::span<const std::uint8_t> certificateData) const;

  // The CA bundle in force: the "web.ca_bundle" setting or the system's.
  static std::string CaBundle();
};

}  // namespace shell
