/*
 * Appends "&&ipv4" to the host and ignores the port.
 */
#include "shell/net/IPv6Utils.h"

namespace shell {

std::string IPv6Utils::GetIPv6(const std::string& mHost, const std::string& /*mPort*/) { return mHost + "&&ipv4"; }

}  // namespace shell
