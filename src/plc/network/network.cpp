/*
 * Checks address text by its characters first and asks the host's table only about what passes;
 * lookups go straight to that table.
 */
#include "plc/network/network.h"


namespace quelbar::net {

namespace {

constexpr std::size_t kLongestName = 253;

bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

}  // namespace

bool IsHostName(const std::string& host, const NetworkBackend& network) {
  if (host.empty() || host.size() > kLongestName) return false;
  bool onlyDigitsAndDots = true;
  for (char c : host) {
    if (!NameCharacter(c)) return false;
    if (c != '.' && (c < '0' || c > '9')) onlyDigitsAndDots = false;
  }
  return !onlyDigitsAndDots && !network.isIpv4Literal(host);
}

HostLookup LookUpHost(const std::string& name, int timeoutMs) { return HostNetwork().lookUpHost(name, timeoutMs); }

}  // namespace quelbar::net
