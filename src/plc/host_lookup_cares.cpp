// Host-name lookup through c-ares, linked into the program. glibc's own
// resolver would load the NSS modules of the machine's glibc at run time,
// which a statically linked program must not do; c-ares reads the hosts
// file, resolv.conf and the order of nsswitch.conf's "hosts:" line itself,
// and its lookups run in our own loop, so a silent name server costs no more
// than the bound and nothing is left running after it.
#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "plc/host_names.h"

namespace quelbar::plc {

namespace {

struct Pending {
  bool answered = false;
  HostLookup result;
};

void OnAnswer(void* argument, int status, int /*timeouts*/, hostent* host) {
  // The channel's end calls back for a lookup still open; that one has timed out.
  if (status == ARES_EDESTRUCTION) return;
  auto& pending = *static_cast<Pending*>(argument);
  pending.answered = true;
  char text[INET_ADDRSTRLEN] = {};
  if (status == ARES_SUCCESS && host != nullptr && host->h_addrtype == AF_INET && host->h_addr_list[0] != nullptr &&
      inet_ntop(AF_INET, host->h_addr_list[0], text, sizeof text) != nullptr) {
    pending.result.found = true;
    pending.result.address = text;
  } else {
    pending.result.reason = ares_strerror(status == ARES_SUCCESS ? ARES_ENODATA : status);
  }
}

// Waits for the channel's sockets at most waitMs and lets c-ares handle what
// came in, or the timeouts of its tries.
void Step(ares_channel channel, int waitMs) {
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
  std::vector<pollfd> watched;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
    if (events != 0) watched.push_back(pollfd{sockets[i], events, 0});
  }
  timeval most{waitMs / 1000, (waitMs % 1000) * 1000};
  timeval next{};
  const timeval* wait = ares_timeout(channel, &most, &next);
  const int waitFor = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
  const int ready = ::poll(watched.data(), watched.size(), waitFor);
  if (ready <= 0) {
    ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    return;
  }
  for (const pollfd& entry : watched) {
    const bool in = (entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    const bool out = (entry.revents & POLLOUT) != 0;
    if (in || out) ares_process_fd(channel, in ? entry.fd : ARES_SOCKET_BAD, out ? entry.fd : ARES_SOCKET_BAD);
  }
}

}  // namespace

HostLookup LookUpHost(const std::string& name, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Pending pending;
  int status = ares_library_init(ARES_LIB_INIT_ALL);
  if (status != ARES_SUCCESS) {
    pending.result.reason = ares_strerror(status);
    return pending.result;
  }
  ares_channel channel = nullptr;
  status = ares_init(&channel);
  if (status != ARES_SUCCESS) {
    pending.result.reason = ares_strerror(status);
  } else {
    // A name in the hosts file may be answered right here.
    ares_gethostbyname(channel, name.c_str(), AF_INET, OnAnswer, &pending);
    while (!pending.answered) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) {
        pending.result.timedOut = true;
        break;
      }
      Step(channel, static_cast<int>(left));
    }
    ares_destroy(channel);
  }
  ares_library_cleanup();
  return pending.result;
}

}  // namespace quelbar::plc
