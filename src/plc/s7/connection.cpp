#include "plc/s7/connection.h"

#include <algorithm>
#include <string>

#include "plc/network/network.h"
#include "plc/s7/request_shape.h"

namespace quelbar {

namespace {

constexpr int kRetryPauseMs = 2000;

// Type 0 names none of the three types; it is traced as "none".
std::string ConnectionTypeName(std::uint16_t type) {
  switch (type) {
    case 1: return "PG";
    case 2: return "OP";
    case 3: return "S7 Basic";
    default: return "none";
  }
}

// A name that could not be turned into an address fails the connection as an
// address the library cannot use would, in the resolver's words.
Outcome Unresolved(const std::string& name, const std::string& reason) {
  Outcome outcome;
  outcome.code = kUnresolvedCode;
  outcome.text = "Host-Name " + name + " not resolved: " + reason;
  return outcome;
}

// Replaces a host name by its address, once, before the first attempt. The
// lookup takes at most its bound and never more than the run's time left.
std::optional<Outcome> ResolveHost(ControllerAddress& address, RequestContext& context) {
  if (!net::IsHostName(address.host)) return std::nullopt;
  const std::int64_t left = context.RemainingMs();
  if (left <= 0) return OutOfTime(context);
  const int bound = static_cast<int>(std::min<std::int64_t>(net::kLookupBoundMs, left));
  const net::HostLookup lookup = net::LookUpHost(address.host, bound);
  if (lookup.found) {
    context.Trace("SPS Host-Name: " + address.host + " = " + lookup.address);
    address.host = lookup.address;
    return std::nullopt;
  }
  if (!lookup.timedOut) return Unresolved(address.host, lookup.reason);
  // Cut short by the run's time, the lookup ends the run as its deadline.
  if (bound < net::kLookupBoundMs || context.RemainingMs() <= 0) return OutOfTime(context);
  return Unresolved(address.host, "no answer within " + std::to_string(net::kLookupBoundMs / 1000) + " s");
}

}  // namespace

ControllerAddress SplitAddress(const std::string& addressText) {
  const std::size_t colon = addressText.rfind(':');
  if (colon == std::string::npos) return {addressText, std::nullopt};
  const std::string portText = addressText.substr(colon + 1);
  if (portText.empty() || portText.size() > 5) return {addressText, std::nullopt};
  unsigned port = 0;
  for (char c : portText) {
    if (c < '0' || c > '9') return {addressText, std::nullopt};
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port < 1 || port > 65535) return {addressText, std::nullopt};
  return {addressText.substr(0, colon), static_cast<std::uint16_t>(port)};
}

int PrepareConnectAttempt(TS7Client& client, const ControllerAddress& address, const net::NetworkBackend& network) {
  if (!network.libraryConnectBlocks) return 0;
  // The port answers for the controller below; a ping would only fail where ICMP is filtered.
  client.SetPingTimeout(0);
  return network.probePort(address.host, address.port.value_or(kS7Port), kConnectBoundMs);
}


Outcome Connect(TS7Client& client, RequestContext& context, const ConnectionSettings& settings) {
  ControllerAddress address = SplitAddress(settings.address);
  if (const std::optional<Outcome> failed = ResolveHost(address, context)) return *failed;
  if (address.port) client.SetRemotePort(*address.port);

  if (settings.byTsaps) {
    client.SetConnectionParams(address.host, settings.localTsap, settings.remoteTsap);
    return Request(client, context, [&] {
      const int failed = PrepareConnectAttempt(client, address);
      return failed != 0 ? failed : client.Connect();
    });
  }

  client.SetConnectionType(settings.connectionType);
  context.Trace("SPS Connection-Type: " + ConnectionTypeName(settings.connectionType));
  const auto attempt = [&] {
    const int failed = PrepareConnectAttempt(client, address);
    return failed != 0 ? failed : client.ConnectTo(address.host, settings.rack, settings.slot);
  };
  const Window first = OpenWindow(client, context);
  if (!first.open) return OutOfTime(context);
  const int code = attempt();
  // No retry when the pause alone would spend the run's time.
  if (client.Connected() || context.RemainingMs() <= kRetryPauseMs) return Closed(client, context, first, code);
  context.Pause(kRetryPauseMs);
  context.Trace("SPS Connection failed - Retry");
  return Request(client, context, attempt);
}

}  // namespace quelbar
