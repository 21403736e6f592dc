/*
 * Tells host names from IPv4 addresses, hands lookups to the host's network backend, and probes a
 * controller's port ahead of a library connect that would block.
 */
#include "plc/network.h"

#include "plc/connection.h"
#include "plc/s7_client.h"

namespace quelbar::plc {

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

int PrepareConnectAttempt(TS7Client& client, const ControllerAddress& address, const NetworkBackend& network) {
  // 0 lets the caller go on without a probe; otherwise the probe's own result is returned.
  if (!network.libraryConnectBlocks) return 0;
  // The port answers for the controller below; a ping would only fail where ICMP is filtered.
  client.SetPingTimeout(0);
  return network.probePort(address.host, address.port.value_or(kS7Port), kConnectBoundMs);
}

}  // namespace quelbar::plc
