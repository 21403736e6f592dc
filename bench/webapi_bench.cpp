// Benchmark of a scan over the Web API beside the S7 road's default scan. One
// plcsim serves both roads: its S7 side answers the default S7 sensor run (as
// bench_runner measures it), its Web API over HTTPS on loopback four Web API
// scans of an S7-1500 profile pinned to its certificate:
//   (a) no user, "SPS-Health.: State"
//   (b) no user, "SPS-Health.: All, Mode" and two values
//   (c) a user whose session is kept in a state folder (logged in by the warm-up)
//   (d) a user with "SPS-KeepDir: Off": a login and a logout every scan
// With --reference, the default S7 scan of an older probe takes its turn too,
// to show whether the S7 road changed. All run with "Profiler.Prf" (so without
// the closing pause), as copies written into the runner's folder as an
// installation writes them. Every round runs each variant once, in an order
// that turns round by round, so that drift in the machine's load falls on all
// alike. The report gives medians and quartiles of wall time, CPU time (user +
// system) and peak memory (max RSS, from wait4), the median of each round's
// ratio to the S7 scan of the same round, and the HTTPS connections and POSTs
// of each scan, counted from plcsim's log.
//
//   webapi_bench [--reference OLD_PROBE] PROBE PLCSIM [RUNS]
//
// Exit code 0 when every run wrote a full, error-free document.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"

using bench::Fail;
using bench::Quantile;
using bench::Sample;

namespace {

constexpr const char* kPassword = "Bench-Pa55";
constexpr double kMemoryGoalMiB = 3.0;
// Within this much of 1 the S7 road counts as unchanged.
constexpr double kUnchangedBand = 0.03;

struct Variant {
  std::string name;
  std::string program;                // installed copy
  std::string profile;                // file name in the folder
  std::vector<std::string> mustHave;  // what every full document of it carries
  bool web = false;
  int postsLater = 1;  // POSTs a scan after the first may make
  std::vector<Sample> samples;
  std::vector<double> wallRatios;  // to the S7 scan of the same round
  std::vector<double> cpuRatios;
  std::vector<double> connections;
  std::vector<double> posts;
  int firstConnections = 0;
  int firstPosts = 0;
};

struct LogCount {
  int connections = 0;
  int posts = 0;
};

// The lines plcsim's log gained since `offset`: "connection N" when a client
// connects (after the handshake, before its first request is read) and "post P
// on connection N: ..." before each answer leaves, so both are in before the
// probe ends. "connection N closed" may come later and is not counted.
LogCount CountNewLines(const std::string& path, off_t& offset) {
  LogCount count;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) Fail("cannot read plcsim's log " + path);
  std::string text;
  char buffer[4096];
  ssize_t read = 0;
  while ((read = ::pread(file, buffer, sizeof buffer, offset + static_cast<off_t>(text.size()))) > 0) {
    text.append(buffer, static_cast<std::size_t>(read));
  }
  ::close(file);
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    if (line.rfind("post ", 0) == 0) ++count.posts;
    if (line.rfind("connection ", 0) == 0 && line.find(' ', 11) == std::string::npos) ++count.connections;
    start = end + 1;
  }
  offset += static_cast<off_t>(start);
  return count;
}

bool FullDocument(const Variant& variant, const std::string& document) {
  if (document.find("# Error") != std::string::npos) return false;
  for (const std::string& part : variant.mustHave) {
    if (document.find(part) == std::string::npos) return false;
  }
  return true;
}

void WriteFile(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(content.data(), 1, content.size(), file) != content.size() ||
      std::fclose(file) != 0) {
    Fail("cannot write " + path);
  }
  // Profiles hold the password: for the owner alone, or the probe refuses them.
  ::chmod(path.c_str(), 0600);
}

// Removes a folder of plain files, as the probe leaves its state folder.
void RemoveFolder(const std::string& folder) {
  if (DIR* listing = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] != '.') ::unlink((folder + "/" + entry->d_name).c_str());
    }
    ::closedir(listing);
  }
  ::rmdir(folder.c_str());
}

std::string Line(const std::string& announced, const std::string& key) {
  const std::size_t at = announced.find(key);
  if (at == std::string::npos) Fail("plcsim did not announce \"" + key + "\"");
  const std::size_t from = at + key.size();
  std::string value = announced.substr(from, announced.find('\n', from) - from);
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

template <typename Field>
std::vector<double> Column(const std::vector<Sample>& samples, Field field) {
  std::vector<double> values;
  for (const Sample& sample : samples) values.push_back(field(sample));
  return values;
}

double Wall(const Sample& sample) { return sample.wallMs; }
double Cpu(const Sample& sample) { return sample.cpuMs; }
double RssMiB(const Sample& sample) { return static_cast<double>(sample.maxRssKiB) / 1024.0; }
double Faults(const Sample& sample) { return static_cast<double>(sample.minorFaults); }

std::string Quartiles(const std::vector<double>& values, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, Quantile(values, 0.25), Quantile(values, 0.75));
  return text;
}

// This process's anonymous resident set now, from /proc/self/status: what a
// forked child holds until it executes the program.
double AnonymousResidentMiB() {
  const std::string status = bench::ReadFile("/proc/self/status");
  const std::size_t at = status.find("RssAnon:");
  return at == std::string::npos ? 0 : std::atof(status.c_str() + at + 8) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string reference = bench::TakeReference(arguments);
  if (arguments.size() < 2 || arguments.size() > 3) {
    std::fprintf(stderr, "usage: webapi_bench [--reference OLD_PROBE] PROBE PLCSIM [RUNS]\n");
    return 2;
  }
  const std::string probe = bench::Absolute(arguments[0].c_str());
  const std::string plcsim = bench::Absolute(arguments[1].c_str());
  const int runs = arguments.size() > 2 ? std::atoi(arguments[2].c_str()) : 200;
  if (runs < 1) Fail("RUNS must be a positive number");
  constexpr int kWarmUp = 10;

  const std::string folder = bench::EnterWorkFolder("quelbar-webapi-bench");
  // Nothing of the probe's lands outside the folder.
  ::setenv("HOME", folder.c_str(), 1);
  ::unsetenv("XDG_STATE_HOME");
  ::unsetenv("QUELBAR_OUTPUT");
  const std::string probeCopy = bench::InstalledCopy(probe, folder, "probe");
  const std::string referenceCopy = reference.empty() ? "" : bench::InstalledCopy(reference, folder, "reference");
  const std::string logPath = folder + "/webapi.log";
  const std::string stateFolder = folder + "/state";

  bench::Plcsim plc(plcsim, {"--webapi", "0", "--webapi-log", logPath, "--webapi-anonymous",
                             "read_diagnostics,read_value", "--webapi-user", std::string("monitor:") + kPassword,
                             "--tag", "\"Tank\".Level=57.5", "--tag", "\"Pump\".Running=true"});
  const std::string webPort = Line(plc.announced(), "webapi port ");
  const std::string fingerprint = Line(plc.announced(), "webapi fingerprint ");

  WriteFile("s7.prf", "IP-Addr....: 127.0.0.1:" + std::to_string(plc.port()) +
                          "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\n"
                          "SPS-ConTyp.: PG\r\nSPS-Profile: Bench\r\nDescription: Bench\r\n");
  const std::string web = "IP-Addr....: 127.0.0.1\r\nSPS-Type...: S7-1500\r\nSPS-WebApi.: https:" + webPort +
                          "\r\nSPS-CertPin: " + fingerprint + "\r\nSPS-Profile: Bench\r\nDescription: Bench\r\n";
  const std::string user = "SPS-User...: monitor\r\nSPS-Passwd.: " + std::string(kPassword) + "\r\n";
  WriteFile("a.prf", web + "SPS-Health.: State\r\nSPS-KeepDir: " + stateFolder + "\r\n");
  WriteFile("b.prf", web + "SPS-Health.: All, Mode\r\nSPS-KeepDir: " + stateFolder +
                         "\r\nSPS-Value..: \"Tank\".Level; REAL; Tank Level; %; 10:90\r\n"
                         "SPS-Value..: \"Pump\".Running; BOOL; Pump Running\r\n");
  WriteFile("c.prf", web + "SPS-Health.: State\r\nSPS-KeepDir: " + stateFolder + "\r\n" + user);
  WriteFile("d.prf", web + "SPS-Health.: State\r\nSPS-KeepDir: Off\r\n" + user);

  const std::vector<std::string> s7Parts = {"Get Szl/Block-Listing", "Pdu Response-Time"};
  const std::vector<std::string> webParts = {"WebApi Response-Time", "CPU Run"};
  std::vector<Variant> variants;
  const auto add = [&](const char* name, const std::string& program, const char* profile,
                       std::vector<std::string> mustHave, bool web, int postsLater) {
    Variant variant;
    variant.name = name;
    variant.program = program;
    variant.profile = profile;
    variant.mustHave = std::move(mustHave);
    variant.web = web;
    variant.postsLater = postsLater;
    variants.push_back(std::move(variant));
  };
  add("S7 default scan", probeCopy, "s7.prf", s7Parts, false, 0);
  if (!reference.empty()) add("S7 default scan, reference", referenceCopy, "s7.prf", s7Parts, false, 0);
  add("(a) State", probeCopy, "a.prf", webParts, true, 1);
  add("(b) All, Mode, 2 values", probeCopy, "b.prf", {"WebApi Response-Time", "Fault LEDs", "Tank Level", "Pump Running"},
      true, 1);
  add("(c) user, kept session", probeCopy, "c.prf", webParts, true, 1);
  add("(d) user, State Off", probeCopy, "d.prf", webParts, true, 3);
  for (Variant& variant : variants) {
    variant.samples.reserve(static_cast<std::size_t>(runs));
    for (std::vector<double>* column :
         {&variant.wallRatios, &variant.cpuRatios, &variant.connections, &variant.posts}) {
      column->reserve(static_cast<std::size_t>(runs));
    }
  }

  const std::string documentPath = folder + "/document.txt";
  std::string traceKeyword = "Profiler.Prf";
  off_t logOffset = 0;
  std::vector<Sample> round(variants.size());
  const std::string loadBefore = bench::LoadAverage();
  for (int run = -kWarmUp; run < runs; ++run) {
    for (std::size_t turn = 0; turn < variants.size(); ++turn) {
      const std::size_t index = (turn + static_cast<std::size_t>(run + kWarmUp)) % variants.size();
      Variant& variant = variants[index];
      std::string program = variant.program;
      std::string profile = variant.profile;
      char* probeArgv[] = {program.data(), profile.data(), traceKeyword.data(), nullptr};
      const int document = ::open(documentPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      round[index] = bench::Measure(probeArgv, document);
      ::close(document);
      const LogCount count = CountNewLines(logPath, logOffset);
      if (!FullDocument(variant, bench::ReadFile(documentPath))) {
        Fail("the run of " + variant.name + " is no full, error-free document:\n" + bench::ReadFile(documentPath));
      }
      if (run == -kWarmUp) {
        variant.firstConnections = count.connections;
        variant.firstPosts = count.posts;
      }
      if (run < 0) continue;
      variant.connections.push_back(count.connections);
      variant.posts.push_back(count.posts);
    }
    if (run < 0) continue;
    for (std::size_t v = 0; v < variants.size(); ++v) {
      variants[v].samples.push_back(round[v]);
      variants[v].wallRatios.push_back(round[v].wallMs / round[0].wallMs);
      variants[v].cpuRatios.push_back(round[v].cpuMs / round[0].cpuMs);
    }
  }
  const std::string loadAfter = bench::LoadAverage();
  plc.Stop();
  RemoveFolder(stateFolder);
  bench::LeaveWorkFolder(folder, {"s7.prf", "a.prf", "b.prf", "c.prf", "d.prf", "Profiler.Trc", "document.txt",
                                  "webapi.log", "probe", "reference"});
  const double runnerMiB = AnonymousResidentMiB();

  std::printf("Default S7 scan and Web API scans (Profiler.Prf) against one plcsim on 127.0.0.1, Web API on port %s\n",
              webPort.c_str());
  std::printf("%d rounds of each variant, taking turns, after %d warm-up rounds; load average %s before, %s after\n",
              runs, kWarmUp, loadBefore.c_str(), loadAfter.c_str());
  std::printf("probe  %s\n", probe.c_str());
  if (!reference.empty()) std::printf("reference  %s\n", reference.c_str());
  std::printf("\n  %-26s %8s %-15s %7s %-15s %8s %6s %7s %7s\n", "variant", "wall ms", "(quartiles)", "CPU ms",
              "(quartiles)", "max RSS", "faults", "wall/S7", "CPU/S7");
  for (const Variant& variant : variants) {
    const std::vector<double> wall = Column(variant.samples, Wall);
    const std::vector<double> cpu = Column(variant.samples, Cpu);
    std::printf("  %-26s %8.3f %-15s %7.3f %-15s %6.2f M %6.0f %6.3fx %6.3fx\n", variant.name.c_str(),
                Quantile(wall, 0.5), Quartiles(wall, "(%.2f..%.2f)").c_str(), Quantile(cpu, 0.5),
                Quartiles(cpu, "(%.2f..%.2f)").c_str(), Quantile(Column(variant.samples, RssMiB), 0.5),
                Quantile(Column(variant.samples, Faults), 0.5), Quantile(variant.wallRatios, 0.5),
                Quantile(variant.cpuRatios, 0.5));
  }
  std::printf("  (medians; faults: minor page faults; ratios: medians of each round's ratio to the S7 scan;\n"
              "   a forked child counts the runner's anonymous pages, %.2f MiB, until the program starts)\n\n",
              runnerMiB);
  std::printf("  %-26s %-22s %-24s %s\n", "HTTPS from plcsim's log", "connections a scan", "POSTs a scan",
              "the first scan");
  for (const Variant& variant : variants) {
    if (!variant.web) continue;
    char connections[32];
    char posts[48];
    std::snprintf(connections, sizeof connections, "%.0f..%.0f", Quantile(variant.connections, 0),
                  Quantile(variant.connections, 1));
    std::snprintf(posts, sizeof posts, "%.0f (%.0f..%.0f)", Quantile(variant.posts, 0.5), Quantile(variant.posts, 0),
                  Quantile(variant.posts, 1));
    std::printf("  %-26s %-22s %-24s %d connection(s), %d POST(s)\n", variant.name.c_str(), connections, posts,
                variant.firstConnections, variant.firstPosts);
  }
  std::printf("  (after the warm-up: smallest..largest; POSTs: median (smallest..largest))\n\n");

  bool memoryMet = true;
  bool countsMet = true;
  for (const Variant& variant : variants) {
    if (!variant.web) continue;
    memoryMet = memoryMet && Quantile(Column(variant.samples, RssMiB), 0.5) < kMemoryGoalMiB;
    countsMet = countsMet && Quantile(variant.connections, 0) == 1 && Quantile(variant.connections, 1) == 1 &&
                Quantile(variant.posts, 1) <= variant.postsLater && variant.firstConnections == 1 &&
                variant.firstPosts <= 3;
  }
  std::printf("goals: Web API peak memory < %.0f MiB: %s; one connection a scan, at most 3 POSTs, one with a kept "
              "or no session (after the first scan): %s\n",
              kMemoryGoalMiB, memoryMet ? "met" : "MISSED", countsMet ? "met" : "MISSED");
  if (!reference.empty()) {
    const Variant& now = variants[0];
    const Variant& before = variants[1];
    // Each round's now / reference: the inverse of the reference's ratio to the S7 scan.
    std::vector<double> wall;
    std::vector<double> cpu;
    for (std::size_t i = 0; i < before.wallRatios.size(); ++i) {
      wall.push_back(1.0 / before.wallRatios[i]);
      cpu.push_back(1.0 / before.cpuRatios[i]);
    }
    const auto ofMedians = [&](double (*field)(const Sample&)) {
      return Quantile(Column(now.samples, field), 0.5) / Quantile(Column(before.samples, field), 0.5);
    };
    const double wallRatio = Quantile(wall, 0.5);
    const double cpuRatio = Quantile(cpu, 0.5);
    const double memory = ofMedians(RssMiB);
    const auto within = [](double ratio) { return ratio >= 1 - kUnchangedBand && ratio <= 1 + kUnchangedBand; };
    std::printf("S7 road now / reference: wall %.3fx %s, CPU %.3fx %s, peak memory %.3fx, minor faults %.3fx\n",
                wallRatio, Quartiles(wall, "(%.3f..%.3f)").c_str(), cpuRatio, Quartiles(cpu, "(%.3f..%.3f)").c_str(),
                memory, ofMedians(Faults));
    std::printf("  wall %s, CPU %s, peak memory %s (unchanged: within %.0f%%)\n",
                within(wallRatio) ? "unchanged" : "CHANGED", within(cpuRatio) ? "unchanged" : "CHANGED",
                within(memory) ? "unchanged" : "CHANGED", kUnchangedBand * 100);
  }
  return 0;
}
