// Opening and closing the run's one connection to the controller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelbar {

struct Run;

// Connects as the profile says: a LOGO! by its TSAP pair, every other
// controller by rack, slot and connection type with one retry. True when the
// last attempt's result code was 0.
bool ConnectPlc(Run& run);
void DisconnectPlc(Run& run);

// The early end of a run whose controller clock read raised: disconnects,
// traces the ending line, releases the client and closes the trace.
void AbandonConnection(Run& run);

// An address text may end in ":" and a TCP port from 1 to 65535 (for a
// controller behind port forwarding). Anything else is an address as it stands.
struct ControllerAddress {
  std::string host;
  std::optional<std::uint16_t> port;
};
ControllerAddress SplitAddress(const std::string& addressText);

}  // namespace quelbar
