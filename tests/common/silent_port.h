// A loopback port that drops connection requests, as a firewall that drops
// SYNs does: a listener whose queue of pending connections is full and that
// never accepts. A client's connect to it gets no answer at all.
#pragma once

namespace testing_support {

class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }  // 0 when it could not be set up

 private:
  int listener_ = -1;
  int queued_ = -1;  // the connection that fills the queue
  int port_ = 0;
};

}  // namespace testing_support
