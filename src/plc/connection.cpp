/*
 * Splits the controller's address text and connects the client, by a TSAP pair in a single attempt
 * or by rack, slot and connection type with one retry. PrepareRequest comes before each attempt
 * and can stop it, which gives an outcome marked notMade instead of a judged result code. A port
 * from the address is set on the client once, ahead of the first attempt.
 */
#include "plc/connection.h"

#include <string>

#include "plc/port_probe.h"
#include "plc/requests.h"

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

Outcome NotMade() {
  Outcome outcome;
  outcome.notMade = true;
  return outcome;
}

}  // namespace

ControllerAddress SplitAddress(const std::string& addressText) {
  const std::size_t colon = addressText.rfind(':');
  if (colon == std::string::npos) return {addressText, std::nullopt};
  const std::string portText = addressText.substr(colon + 1);
  // At most five digits keep the number within 99999, so it cannot overflow; "plc:70000" passes
  // the loop, fails the range check and stays whole as the host.
  if (portText.empty() || portText.size() > 5) return {addressText, std::nullopt};
  unsigned port = 0;
  for (char c : portText) {
    if (c < '0' || c > '9') return {addressText, std::nullopt};
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port < 1 || port > 65535) return {addressText, std::nullopt};
  return {addressText.substr(0, colon), static_cast<std::uint16_t>(port)};
}

namespace plc {

Outcome Connect(TS7Client& client, RequestContext& context, const ConnectionSettings& settings) {
  const ControllerAddress address = SplitAddress(settings.address);
  if (address.port) client.SetRemotePort(*address.port);

  if (settings.byTsaps) {
    client.SetConnectionParams(address.host, settings.localTsap, settings.remoteTsap);
    if (!PrepareRequest(client, context)) return NotMade();
    int code = PrepareConnectAttempt(client, address);
    if (code == 0) code = client.Connect();
    return Judged(client, code);
  }

  client.SetConnectionType(settings.connectionType);
  context.Trace("SPS Connection-Type: " + ConnectionTypeName(settings.connectionType));
  const auto attempt = [&] {
    // A code other than 0 from the preparation stands as the attempt's result, and ConnectTo is
    // not called.
    const int failed = PrepareConnectAttempt(client, address);
    return failed != 0 ? failed : client.ConnectTo(address.host, settings.rack, settings.slot);
  };
  if (!PrepareRequest(client, context)) return NotMade();
  int code = attempt();
  if (!client.Connected()) {
    // No retry when the pause alone would spend the run's time.
    if (context.RemainingMs() <= kRetryPauseMs) return Judged(client, code);
    context.Pause(kRetryPauseMs);
    context.Trace("SPS Connection failed - Retry");
    // The retry needs its own go-ahead; a refusal here returns NotMade and drops the first
    // attempt's code.
    if (!PrepareRequest(client, context)) return NotMade();
    code = attempt();
  }
  return Judged(client, code);
}

}  // namespace plc
}  // namespace quelbar
