// A name server of the tests on a loopback address, for the life of the
// object: it answers every query with "no such name", or it stays silent (it
// takes the queries and never answers, as a name server behind a dead link).
// It listens on port 53, which needs root.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace e2e {

class TestNameServer {
 public:
  enum class Mode { NoSuchName, Silent };
  explicit TestNameServer(Mode mode);
  ~TestNameServer();
  TestNameServer(const TestNameServer&) = delete;
  TestNameServer& operator=(const TestNameServer&) = delete;

  bool listening() const { return socket_ >= 0; }
  // The address to name in a resolv.conf.
  const std::string& address() const { return address_; }
  // Queries received so far.
  int queries() const { return queries_; }

 private:
  void Serve();
  Mode mode_;
  int socket_ = -1;
  std::string address_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

}  // namespace e2e
