// Loopback peers that never become an HTTPS server: one that answers the
// hello with text, one that takes the connection and stays silent, one whose
// port takes no connection, and one that refuses it. The Linux connection and
// the Windows one (under Wine) are held to the same bounded failure and the
// same words for each.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace unwilling_peers {

// A running peer; it stops when destroyed.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual std::uint16_t Port() const = 0;
};

struct Case {
  const char* name;
  std::function<std::unique_ptr<Peer>()> start;
  // The call's time: far longer than a step's own bound where that bound
  // must end the wait.
  int timeoutMs;
  const char* status;  // the HttpsStatus's name
  std::function<std::string(std::uint16_t port)> text;  // the whole failure text
};

const std::vector<Case>& Cases();

}  // namespace unwilling_peers
