// Host names for controllers: a profile's address may name the controller
// instead of giving its IPv4 address. The name is looked up once, before the
// first connection attempt, and only IPv4 addresses count (the library speaks
// IPv4 alone). A lookup never takes longer than its bound.
#pragma once

#include <string>

namespace quelbar::plc {

// How long a lookup may take at most. A name server that does not answer
// costs one try of 5 s (the usual "options timeout") before the next server
// is asked; a bound just above it lets a second server still answer.
inline constexpr int kLookupBoundMs = 6000;

// True when the address text is a name to look up: letters, digits, dots,
// hyphens and underscores, not only digits and dots, and nothing that the
// library reads as an IPv4 address itself (inet_addr). Every other text goes
// to the library as it stands, which reports what it cannot use.
bool IsHostName(const std::string& host);

struct HostLookup {
  bool found = false;
  bool timedOut = false;
  std::string address;  // the dotted IPv4 address, when found
  std::string reason;   // the resolver's words, when not found in time
};

// Looks the name up as the machine is set up to (hosts file, then DNS),
// IPv4 only, and gives up after timeoutMs.
HostLookup LookUpHost(const std::string& name, int timeoutMs);

}  // namespace quelbar::plc
