// plcsim: a simulated S7 controller on Snap7's server, for the demo and the
// end-to-end tests. It listens on loopback on a high port (no root needed),
// prints one line when it is ready, and ends on SIGTERM or SIGINT, when its
// standard input closes, or after a bounded time.
//
//   plcsim [--address A] [--port P] [--areas PE,PA,MK|none] [--stopped] [--seconds N]

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plc/snap7_api.h"

namespace {

constexpr int kAreaPE = 0;  // inputs
constexpr int kAreaPA = 1;  // outputs
constexpr int kAreaMK = 2;  // flags
constexpr int kCpuRunning = 0x08;
constexpr int kCpuStopped = 0x04;

volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) { stopRequested = 1; }

struct Options {
  std::string address = "127.0.0.1";
  unsigned port = 10102;
  bool inputs = true;
  bool outputs = true;
  bool flags = true;
  bool stopped = false;
  long seconds = 600;
};

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr,
               "plcsim: %s\n"
               "usage: plcsim [--address A] [--port P] [--areas PE,PA,MK|none] [--stopped] [--seconds N]\n",
               problem);
  std::exit(2);
}

long Number(const char* text, long low, long high, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) Usage(what);
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const auto next = [&]() -> const char* {
      if (i + 1 >= argc) Usage(("missing value after " + option).c_str());
      return argv[++i];
    };
    if (option == "--address") {
      options.address = next();
    } else if (option == "--port") {
      options.port = static_cast<unsigned>(Number(next(), 1, 65535, "the port must be 1 to 65535"));
    } else if (option == "--areas") {
      const std::string areas = next();
      options.inputs = areas.find("PE") != std::string::npos;
      options.outputs = areas.find("PA") != std::string::npos;
      options.flags = areas.find("MK") != std::string::npos;
      if (areas != "none" && !options.inputs && !options.outputs && !options.flags) {
        Usage("--areas takes PE, PA, MK joined by commas, or none");
      }
    } else if (option == "--stopped") {
      options.stopped = true;
    } else if (option == "--seconds") {
      options.seconds = Number(next(), 1, 86400, "--seconds takes 1 to 86400");
    } else {
      Usage(("unknown option " + option).c_str());
    }
  }
  return options;
}

std::string ServerErrorText(int code) {
  char text[1024] = {};
  Srv_ErrorText(code, text, sizeof text - 1);
  return text;
}

// Waits for a stop signal, the end of standard input or the deadline.
void WaitForEnd(long seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool inputOpen = true;
  while (!stopRequested && std::chrono::steady_clock::now() < deadline) {
    if (!inputOpen) {
      ::usleep(100 * 1000);
      continue;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 100);
    if (ready > 0 && (input.revents & POLLNVAL) != 0) {
      inputOpen = false;  // no standard input at all: rely on signals and the deadline
    } else if (ready > 0) {
      char discard[256];
      const ssize_t count = ::read(STDIN_FILENO, discard, sizeof discard);
      if (count == 0) return;  // standard input closed: whoever started us is gone
      if (count < 0 && errno != EINTR && errno != EAGAIN) inputOpen = false;
    } else if (ready < 0 && errno != EINTR) {
      inputOpen = false;  // no usable standard input: rely on signals and the deadline
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);

  static std::uint8_t inputs[256];
  static std::uint8_t outputs[256];
  static std::uint8_t flags[256];
  for (int i = 0; i < 256; ++i) inputs[i] = static_cast<std::uint8_t>(i);

  S7Object server = Srv_Create();
  std::uint16_t port = static_cast<std::uint16_t>(options.port);
  Srv_SetParam(server, kS7ParamLocalPort, &port);
  if (options.inputs) Srv_RegisterArea(server, kAreaPE, 0, inputs, sizeof inputs);
  if (options.outputs) Srv_RegisterArea(server, kAreaPA, 0, outputs, sizeof outputs);
  if (options.flags) Srv_RegisterArea(server, kAreaMK, 0, flags, sizeof flags);

  const int code = Srv_StartTo(server, options.address.c_str());
  if (code != 0) {
    std::fprintf(stderr, "plcsim: cannot listen on %s:%u:%s (0x%08X)\n", options.address.c_str(), options.port,
                 ServerErrorText(code).c_str(), static_cast<unsigned>(code));
    Srv_Destroy(&server);
    return 1;
  }
  // Set after the start, which puts the server into the run state.
  Srv_SetCpuStatus(server, options.stopped ? kCpuStopped : kCpuRunning);
  std::printf("plcsim listening on %s:%u\n", options.address.c_str(), options.port);
  std::fflush(stdout);

  WaitForEnd(options.seconds);
  Srv_Stop(server);
  Srv_Destroy(&server);
  return 0;
}
