// The network as the probe sees it on its host: reading an IPv4 address,
// looking a host name up, and opening the controller's TCP port ahead of the
// library. Each host has one table of these operations, in its own source file
// chosen by the build (network_posix.cpp, network_windows.cpp); what does not
// differ between hosts is written once over the table (network.cpp).
//
// Snap7's Windows build pings the controller (ICMP) and then connects with a
// blocking connect that has no time limit of its own: where a firewall drops
// pings an open port fails as " TCP : Unreachable peer", and where SYNs are
// dropped the attempt waits for the system's TCP timeout, longer than the
// monitor lets a sensor run. Its other builds connect without a ping and give
// up after 750 ms. Where the library's connect blocks, therefore, each attempt
// first opens (and at once closes) a connection of our own within that same
// bound, and the library's ping is turned off; a port that refuses or stays
// silent ends the attempt with the library's code for the case, so the report
// reads the same.
//
// A profile's address may name the controller instead of giving its IPv4
// address. The name is looked up once, before the first connection attempt,
// and only IPv4 addresses count (the library speaks IPv4 alone). A lookup
// never takes longer than its bound.
#pragma once

#include <cstdint>
#include <string>

namespace quelbar::net {

// How long a lookup may take at most. A name server that does not answer
// costs one try of 5 s (the usual "options timeout") before the next server
// is asked; a bound just above it lets a second server still answer.
inline constexpr int kLookupBoundMs = 6000;

struct HostLookup {
  bool found = false;
  bool timedOut = false;
  std::string address;  // the dotted IPv4 address, when found
  std::string reason;   // the resolver's words, when not found in time
};

// The operations that differ between hosts.
struct NetworkBackend {
  // True where the library's connect blocks without a bound (its Windows build).
  bool libraryConnectBlocks;

  // True when the library reads the text as an IPv4 address itself: the
  // system's inet_addr accepts it (which, as there, excludes 255.255.255.255).
  bool (*isIpv4Literal)(const std::string& text);

  // Opens a TCP connection to host:port within timeoutMs and closes it again.
  // 0 when the port accepted it, and also when host is not an address the
  // library reads (its own attempt reports that). Otherwise the socket error
  // code the library gives the same failure: the system's code for a refusal
  // or an unreachable network, "unreachable peer" for no answer in time.
  int (*probePort)(const std::string& host, std::uint16_t port, int timeoutMs);

  // Looks the name up as the machine is set up to (hosts file, then DNS),
  // IPv4 only, and gives up after timeoutMs.
  HostLookup (*lookUpHost)(const std::string& name, int timeoutMs);
};

// The table of the host the program is built for.
const NetworkBackend& HostNetwork();

// True when the address text is a name to look up: letters, digits, dots,
// hyphens and underscores, not only digits and dots, and nothing that the
// library reads as an IPv4 address itself. Every other text goes to the
// library as it stands, which reports what it cannot use.
bool IsHostName(const std::string& host, const NetworkBackend& network = HostNetwork());

// The host's lookup of a name (see NetworkBackend::lookUpHost).
HostLookup LookUpHost(const std::string& name, int timeoutMs);

}  // namespace quelbar::net
