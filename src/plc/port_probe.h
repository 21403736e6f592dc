// A bounded look at the controller's TCP port before the library connects.
//
// Snap7's Windows build pings the controller (ICMP) and then connects with a
// blocking connect that has no time limit of its own: where a firewall drops
// pings an open port fails as " TCP : Unreachable peer", and where SYNs are
// dropped the attempt waits for the system's TCP timeout, longer than the
// monitor lets a sensor run. Its other builds connect without a ping and give
// up after 750 ms. On Windows, therefore, each attempt first opens (and at
// once closes) a connection of our own within that same bound, and the
// library's ping is turned off; a port that refuses or stays silent ends the
// attempt with the library's code for the case, so the report reads the same.
#pragma once

#include <cstdint>
#include <string>

namespace quelbar {

class TS7Client;
struct ControllerAddress;

// How long a connection attempt may take before it counts as unreachable:
// the library's own bound where its connect does not block.
inline constexpr int kConnectBoundMs = 750;

// The port an address without ":port" is reached on (ISO over TCP).
inline constexpr std::uint16_t kS7Port = 102;

// Opens a TCP connection to host:port within timeoutMs and closes it again.
// 0 when the port accepted it, and also when host is not a dotted IPv4
// address (the library's own attempt reports that). Otherwise the socket
// error code the library gives the same failure: the system's code for a
// refusal or an unreachable network, "unreachable peer" for no answer in time.
int ProbePort(const std::string& host, std::uint16_t port, int timeoutMs);

// True where the library's connect blocks without a bound (its Windows build).
bool LibraryConnectBlocks();

// Called before each connection attempt of the library: 0 when the attempt
// may go ahead, otherwise the result code with which it has failed already.
// Does nothing where the library's connect is bounded by itself.
int PrepareConnectAttempt(TS7Client& client, const ControllerAddress& address,
                          bool libraryConnectBlocks = LibraryConnectBlocks());

}  // namespace quelbar
