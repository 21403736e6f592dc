// Replay benchmark of the request times the probe reports. A peer of our own on
// loopback answers each request after a known delay, as a real controller
// answers after a few milliseconds; the probe runs against it several times
// per scenario ("Profiler.Prf", so without the closing pause). For each timed
// channel the report sets the median value the probe reported against the
// median true round trip (the sum of the delays the peer measured while it
// held the channel's answers back), and gives the probe's CPU time per run.
//
//   replay_bench [--reference OLD_PROBE] PROBE [RUNS]
//
// With a reference, the two probes alternate run by run, so that drift in the
// machine's load falls on both alike; only PROBE is held to the goal. Exit
// code 1 when a run fails or a channel of PROBE reads, in the median, more
// than 0.6 ms off its true round trip.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "e2e/hostile_peer.h"

namespace wire = e2e::s7wire;

namespace {

constexpr double kGoalMs = 0.6;

// What the peer is asked, and how long it holds the answer back (ms): round
// trips of a real CPU. Each delay, with the wake-ups of peer and probe on top
// (tenths of a millisecond on a busy machine), stays on one side of a half
// millisecond; the channels that add several requests up mix delays that round
// up with delays that round down.
enum class Ask { ConnectionRequest, Setup, Clock, SzlDirectory, Szl, BlockList, InputRead, OutputRead };

double DelayMs(Ask ask) {
  switch (ask) {
    case Ask::ConnectionRequest: return 0.4;
    case Ask::Setup: return 3.3;
    case Ask::Clock: return 4.7;
    case Ask::SzlDirectory: return 4.7;
    case Ask::Szl: return 3.1;
    case Ask::BlockList: return 8.1;
    case Ask::InputRead: return 4.7;
    case Ask::OutputRead: return 8.1;
  }
  return 0;
}

// The area of a read job's first item: TPKT and COTP (7 bytes), the S7 header
// (10), the function and item count (2), then 8 bytes of the item up to it.
constexpr std::size_t kReadAreaOffset = 27;
constexpr std::uint8_t kInputArea = 0x81;

Ask Classify(const std::string& packet, const wire::Request& request) {
  if (request.rosctr == 1) {
    if (request.function == 0xF0) return Ask::Setup;
    const bool inputs = packet.size() > kReadAreaOffset && static_cast<std::uint8_t>(packet[kReadAreaOffset]) == kInputArea;
    return inputs ? Ask::InputRead : Ask::OutputRead;
  }
  switch (request.group & 0x0F) {
    case 0x07: return Ask::Clock;
    case 0x03: return Ask::BlockList;
    default: return request.szlId == 0x0000 ? Ask::SzlDirectory : Ask::Szl;
  }
}

struct Hold {
  Ask ask;
  double ms;  // as measured, from the request read to the answer sent
};

timespec Now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

double MsBetween(const timespec& from, const timespec& to) {
  return static_cast<double>(to.tv_sec - from.tv_sec) * 1e3 + static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e6;
}

// Each connection's holds, in the order of the connections; the benchmark
// waits for a connection's end before it reads them.
class HoldLog {
 public:
  void Add(Hold hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    current_.push_back(hold);
  }
  void EndConnection() {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(std::move(current_));
    current_.clear();
    ended_.notify_all();
  }
  // The holds of the connection with this number (from 0), once it has ended.
  std::vector<Hold> Connection(std::size_t number) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ended_.wait_for(lock, std::chrono::seconds(10), [&] { return connections_.size() > number; })) {
      bench::Fail("the peer did not see the probe's connection end");
    }
    return connections_[number];
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<Hold> current_;
  std::vector<std::vector<Hold>> connections_;
};

// Holds the answer back until its delay after the request has passed, sends
// it, and logs how long it was held.
void AnswerAfterDelay(e2e::PeerConnection& connection, HoldLog& log, Ask ask, const timespec& received,
                      const std::string& answer) {
  const auto delayNs = static_cast<long>(DelayMs(ask) * 1e6);
  timespec due = received;
  due.tv_nsec += delayNs;
  due.tv_sec += due.tv_nsec / 1000000000;
  due.tv_nsec %= 1000000000;
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
  }
  connection.Send(answer);
  log.Add({ask, MsBetween(received, Now())});
}

// The peer's script: an honest controller that takes its time.
e2e::HostilePeer::Script DelayedController(HoldLog& log) {
  return [&log](e2e::PeerConnection& connection) {
    // Wake-ups to the microsecond rather than within the default 50 us slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    if (const auto request = connection.ReadPacket()) {
      AnswerAfterDelay(connection, log, Ask::ConnectionRequest, Now(), wire::ConnectionConfirm(*request));
      while (const auto packet = connection.ReadPacket()) {
        const timespec received = Now();
        const auto parsed = wire::ParseRequest(*packet);
        if (!parsed) break;
        AnswerAfterDelay(connection, log, Classify(*packet, *parsed), received, wire::HonestReply(*parsed));
      }
    }
    log.EndConnection();
  };
}

// A timed channel of the document, and the requests whose round trips it sums.
struct Channel {
  const char* name;
  std::vector<Ask> asks;
};

struct Scenario {
  const char* name;
  const char* family;
  std::vector<std::string> keywords;
  std::vector<Channel> channels;
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"S7-300, default requests",
       "S7-300",
       {},
       {{"Pdu Connection-Time", {Ask::Clock}},
        {"Get Szl/Block-Listing", {Ask::SzlDirectory, Ask::BlockList}},
        {"Pdu Disconnect-Time", {}},
        {"Pdu Response-Time", {Ask::Clock, Ask::SzlDirectory, Ask::BlockList}}}},
      {"S7-300, Catalog",
       "S7-300",
       {"Catalog"},
       {{"Pdu Connection-Time", {Ask::Clock}},
        {"RespTime of Catalog", {Ask::Szl}},
        {"Pdu Disconnect-Time", {}},
        {"Pdu Response-Time", {Ask::Clock, Ask::Szl}}}},
      {"LOGO!, default requests",
       "LOGO!",
       {},
       {{"Pdu Connection-Time", {Ask::ConnectionRequest, Ask::Setup}},
        {"Get Digital In/Outputs", {Ask::InputRead, Ask::OutputRead}},
        {"Pdu Disconnect-Time", {}},
        {"Pdu Response-Time", {Ask::ConnectionRequest, Ask::Setup, Ask::InputRead, Ask::OutputRead}}}},
  };
  return scenarios;
}

std::string Profile(const std::string& address, const std::string& family) {
  return "IP-Addr....: " + address + "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: " + family +
         "\r\nSPS-ConTyp.: PG\r\nSPS-Local..: 02.00\r\nSPS-Remote.: 20.00\r\nSPS-Profile: Replay\r\n"
         "Description: Replay\r\n";
}

// The value of each channel in an Xml document; empty when it has none.
std::map<std::string, double> ChannelValues(const std::string& document) {
  std::map<std::string, double> values;
  for (std::size_t at = document.find("<Channel>"); at != std::string::npos; at = document.find("<Channel>", at + 1)) {
    const std::size_t nameEnd = document.find("</Channel>", at);
    const std::size_t value = document.find("<Value>", at);
    if (nameEnd == std::string::npos || value == std::string::npos) break;
    values[document.substr(at + 9, nameEnd - at - 9)] = std::atof(document.c_str() + value + 7);
  }
  return values;
}

// What one probe showed over the runs of one scenario.
struct Figures {
  std::map<std::string, std::vector<double>> reported;
  std::map<std::string, std::vector<double>> truth;
  std::vector<double> cpuMs;
  std::vector<double> wallMs;
};

// One run of `probe`: its document's channels and its own measured round trips.
void RunOnce(const std::string& probe, const Scenario& scenario, HoldLog& log, std::size_t connection,
             Figures& figures) {
  std::vector<std::string> arguments = {probe, "plant.prf"};
  arguments.insert(arguments.end(), scenario.keywords.begin(), scenario.keywords.end());
  arguments.push_back("Profiler.Prf");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const int output = ::open("document.xml", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bench::Sample sample = bench::Measure(argv.data(), output);
  ::close(output);
  const std::string document = bench::ReadFile("document.xml");
  const std::vector<Hold> holds = log.Connection(connection);
  if (document.find("# Error") != std::string::npos) bench::Fail(probe + " reported an error:\n" + document);

  const std::map<std::string, double> values = ChannelValues(document);
  for (const Channel& channel : scenario.channels) {
    const auto value = values.find(channel.name);
    if (value == values.end()) bench::Fail(probe + " did not report the channel " + channel.name + ":\n" + document);
    double truth = 0;
    for (const Hold& hold : holds) {
      for (Ask ask : channel.asks) truth += hold.ask == ask ? hold.ms : 0;
    }
    figures.reported[channel.name].push_back(value->second);
    figures.truth[channel.name].push_back(truth);
  }
  figures.cpuMs.push_back(sample.cpuMs);
  figures.wallMs.push_back(sample.wallMs);
}

// Prints the probe's figures; true when every channel meets the goal.
bool Report(const std::string& label, const Scenario& scenario, const Figures& figures) {
  bool met = true;
  std::printf("  %s\n", label.c_str());
  for (const Channel& channel : scenario.channels) {
    const double reported = bench::Quantile(figures.reported.at(channel.name), 0.5);
    const double truth = bench::Quantile(figures.truth.at(channel.name), 0.5);
    std::vector<double> errors;
    for (std::size_t i = 0; i < figures.truth.at(channel.name).size(); ++i) {
      errors.push_back(figures.reported.at(channel.name)[i] - figures.truth.at(channel.name)[i]);
    }
    const bool close = std::fabs(reported - truth) <= kGoalMs;
    met = met && close;
    std::printf("    %-24s reported %5.1f ms  true %6.2f ms  error %+5.2f ms (per run %+5.2f .. %+5.2f)  %s\n",
                channel.name, reported, truth, reported - truth, bench::Quantile(errors, 0), bench::Quantile(errors, 1),
                close ? "ok" : "MISSED");
  }
  std::printf("    %-24s median %.2f ms (quartiles %.2f .. %.2f); wall time %.2f ms\n", "CPU time per run",
              bench::Quantile(figures.cpuMs, 0.5), bench::Quantile(figures.cpuMs, 0.25),
              bench::Quantile(figures.cpuMs, 0.75), bench::Quantile(figures.wallMs, 0.5));
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string reference = bench::TakeReference(arguments);
  if (arguments.empty()) {
    std::fprintf(stderr, "usage: replay_bench [--reference OLD_PROBE] PROBE [RUNS]\n");
    return 2;
  }
  const std::string probe = bench::Absolute(arguments[0].c_str());
  const int runs = arguments.size() > 1 ? std::atoi(arguments[1].c_str()) : 21;
  const int warmUp = 2;
  if (runs < 1) bench::Fail("RUNS must be a positive number");
  ::unsetenv("QUELBAR_OUTPUT");  // the Xml document

  const std::string folder = bench::EnterWorkFolder("quelbar-replay");
  std::vector<std::string> probes = {probe};
  if (!reference.empty()) probes.insert(probes.begin(), reference);

  std::printf("Replay at known delays: connection request %.1f ms, set-up %.1f, clock %.1f, SZL directory %.1f,\n"
              "other SZL %.1f, block list %.1f, read of inputs %.1f, of outputs %.1f ms.\n"
              "%d runs per probe and scenario (medians); load average %s\n",
              DelayMs(Ask::ConnectionRequest), DelayMs(Ask::Setup), DelayMs(Ask::Clock), DelayMs(Ask::SzlDirectory),
              DelayMs(Ask::Szl), DelayMs(Ask::BlockList), DelayMs(Ask::InputRead), DelayMs(Ask::OutputRead), runs,
              bench::LoadAverage().c_str());
  bool met = true;
  for (const Scenario& scenario : Scenarios()) {
    HoldLog log;
    const int connections = static_cast<int>(probes.size()) * (runs + warmUp);
    e2e::HostilePeer peer(DelayedController(log), connections);
    const std::string profile = Profile(peer.address(), scenario.family);
    FILE* file = std::fopen("plant.prf", "wb");
    if (file == nullptr || std::fwrite(profile.data(), 1, profile.size(), file) != profile.size()) {
      bench::Fail("cannot write the profile");
    }
    std::fclose(file);

    std::vector<Figures> figures(probes.size());
    std::size_t connection = 0;
    for (int run = -warmUp; run < runs; ++run) {
      for (std::size_t i = 0; i < probes.size(); ++i) {
        // Alternate the order, so that neither probe always runs first.
        const std::size_t which = run % 2 == 0 ? i : probes.size() - 1 - i;
        Figures scratch;
        RunOnce(probes[which], scenario, log, connection++, run < 0 ? scratch : figures[which]);
      }
    }
    std::printf("\n%s\n", scenario.name);
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const bool isProbe = i + 1 == probes.size();
      const bool probeMet = Report((isProbe ? "probe      " : "reference  ") + probes[i], scenario, figures[i]);
      if (isProbe) met = met && probeMet;
    }
  }
  bench::LeaveWorkFolder(folder, {"plant.prf", "Profiler.Trc", "document.xml"});
  std::printf("\ngoal: every timed channel within %.1f ms of its true round trip (median): %s\n", kGoalMs,
              met ? "met" : "MISSED");
  return met ? 0 : 1;
}
