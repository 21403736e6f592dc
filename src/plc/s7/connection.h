// Opening the run's one connection to the controller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plc/network/network.h"
#include "plc/s7/outcome.h"
#include "plc/request_context.h"
#include "plc/s7/s7_client.h"

namespace quelbar {

// An address text may end in ":" and a TCP port from 1 to 65535 (for a
// controller behind port forwarding). Anything else is an address as it stands.
struct ControllerAddress {
  std::string host;
  std::optional<std::uint16_t> port;
};
ControllerAddress SplitAddress(const std::string& addressText);

// How to reach the controller.
struct ConnectionSettings {
  std::string address;  // as the profile gives it, perhaps with ":port"
  bool byTsaps = false;  // a LOGO!: by its TSAP pair, without a retry
  int rack = 0;
  int slot = 0;
  std::uint16_t connectionType = 0;
  std::uint16_t localTsap = 0;
  std::uint16_t remoteTsap = 0;
};

// How long a connection attempt may take before it counts as unreachable:
// the library's own bound where its connect does not block.
inline constexpr int kConnectBoundMs = 750;

// The port an address without ":port" is reached on (ISO over TCP).
inline constexpr std::uint16_t kS7Port = 102;

// Called before each connection attempt of the library: 0 when the attempt
// may go ahead, otherwise the result code with which it has failed already.
// Does nothing where the library's connect is bounded by itself (see
// plc/network.h for why the Windows build's is not).
int PrepareConnectAttempt(TS7Client& client, const ControllerAddress& address,
                          const net::NetworkBackend& network = net::HostNetwork());

// The result code of a connection whose host name did not resolve: the
// library's own code for an address it cannot use.
inline constexpr int kUnresolvedCode = 0x2EE1;

// Connects as the settings say. A host name is looked up first (see
// plc/network.h); one that does not resolve fails the connection with
// kUnresolvedCode and the resolver's reason. Then by the TSAP pair, or by rack, slot and
// connection type with one retry after two seconds when the first attempt
// leaves the client unconnected. The outcome is the last attempt's.
Outcome Connect(TS7Client& client, RequestContext& context, const ConnectionSettings& settings);

}  // namespace quelbar
