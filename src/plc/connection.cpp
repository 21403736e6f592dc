#include "plc/connection.h"

#include <string>

#include "plc/port_probe.h"
#include "report/outcome.h"
#include "report/trace_log.h"
#include "run/run.h"
#include "text/text.h"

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

// Characters 1, 2, 4 and 5 of a TSAP text such as "02.00"; absent ones are left out.
std::uint16_t TsapValue(const std::string& text) {
  return ParseHexWord(CopyFrom(text, 1, 2) + CopyFrom(text, 4, 2));
}

void TracePduLengths(Run& run) {
  Trace(run, "PDU Requested = " + std::to_string(run.client->PduRequested()));
  Trace(run, "PDU Negotiated = " + std::to_string(run.client->PduLength()));
}

bool ConnectS7(Run& run, const ControllerAddress& address) {
  const ProfileSettings& profile = run.profile;
  TS7Client& client = *run.client;
  client.SetConnectionType(profile.ConnectionType);
  Trace(run, "SPS Connection-Type: " + ConnectionTypeName(profile.ConnectionType));
  const auto attempt = [&] {
    const int failed = PrepareConnectAttempt(client, address);
    return failed != 0 ? failed : client.ConnectTo(address.host, profile.Rack, profile.Slot);
  };
  int code = attempt();
  if (!client.Connected()) {
    run.host.Pause(kRetryPauseMs);
    Trace(run, "SPS Connection failed - Retry");
    code = attempt();
  }
  if (CheckOutcome(run, code, "Unit Connection")) {
    Trace(run, "SPS Connected: " + profile.IpAddress + " Rack=" + std::to_string(profile.Rack) +
                   ", Slot=" + std::to_string(profile.Slot));
    TracePduLengths(run);
  }
  return code == 0;
}

bool ConnectLogo(Run& run, const ControllerAddress& address) {
  const ProfileSettings& profile = run.profile;
  TS7Client& client = *run.client;
  client.SetConnectionParams(address.host, TsapValue(profile.LocalTsap), TsapValue(profile.RemoteTsap));
  int code = PrepareConnectAttempt(client, address);
  if (code == 0) code = client.Connect();
  if (CheckOutcome(run, code, "Unit Connection")) {
    Trace(run, "SPS Connected: " + profile.IpAddress + ", LTsap=" + profile.LocalTsap +
                   ", RTsap=" + profile.RemoteTsap);
    TracePduLengths(run);
  }
  return code == 0;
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

bool ConnectPlc(Run& run) {
  const ControllerAddress address = SplitAddress(run.profile.IpAddress);
  if (address.port) run.client->SetRemotePort(*address.port);
  if (run.profile.PlcFamily == "LOGO!") return ConnectLogo(run, address);
  return ConnectS7(run, address);
}

void DisconnectPlc(Run& run) { run.client->Disconnect(); }

void AbandonConnection(Run& run) {
  if (run.client) run.client->Disconnect();
  Trace(run, "SPS Ending Connection...");
  run.client.reset();
  CloseTrace(run);
}

}  // namespace quelbar
