#pragma once
// The hook for a platform's address translation on IPv6-only networks: it
// answers an address, "&&", then "ipv6" or "ipv4". This build has no
// translation: the host comes back as it is, marked IPv4.
#include <string>

namespace shell {

class IPv6Utils {
 public:
  static std::string GetIPv6(const std::string& mHost, const std::string& mPort);
};

}  // namespace shell
