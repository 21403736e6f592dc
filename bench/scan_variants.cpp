// What the optional reads add to a sensor run: the probe against the
// simulated controller in six variants of one S7-300 profile, the plain
// default run, "SPS-Health.: All", and 1, 20 and 50 process values, and All
// with the restart, change and protection items (their identifications kept
// in a folder of the run's own), all with
// "Profiler.Prf" (a trace, no closing pause), the Xml document into a file.
// The variants take turns run by run, so that drift in the machine's load falls
// on all alike. Wall time is taken around the spawn and the wait, CPU time
// (user + system) from the child's resource usage.
//
//   scan_variants PROBE PLCSIM [RUNS]
//
// plcsim answers a 480-byte PDU, so a multi-read call holds 20 values: 1 and
// 20 values take one call, 50 values three. From the medians:
//   per value          (20 values - 1 value) / 19          (same single call)
//   per further call   (50 values - 20 values - 30 per value) / 2
//   first value        1 value - default  (the first call, its channel and "Get Values")
// Exit code 0 when every run wrote a full, error-free document.
#include "bench_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "scan_variants: %s\n", what.c_str());
  std::exit(1);
}

pid_t Spawn(const std::vector<std::string>& argv, int in, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) Fail("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

struct Variant {
  std::string name;
  std::string profileLines;  // after the common lines
  int channels;              // channels a full run writes
  std::vector<double> wallMs;
  std::vector<double> cpuMs;
};

// Values of every width over DB1 and the flags, as a profile would name them.
std::string ValueLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    switch (i % 4) {
      case 0: lines += "SPS-Value..: M" + std::to_string(i / 8) + "." + std::to_string(i % 8) + ";; Bit " + n; break;
      case 1: lines += "SPS-Value..: DB1.DBW" + std::to_string(2 * i) + "; INT; Word " + n + "; ; -100:100"; break;
      case 2: lines += "SPS-Value..: DB1.DBD" + std::to_string(200 + 4 * i) + "; REAL; Real " + n + "; m"; break;
      default: lines += "SPS-Value..: MW" + std::to_string(100 + 2 * i) + "; UINT; Count " + n; break;
    }
    lines += "\r\n";
  }
  return lines;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
  if (!file.flush()) Fail("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The folder of kept identifications and what the runs left in it.
void RemoveKept(const std::string& folder) {
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(folder.c_str());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Quartile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: scan_variants PROBE PLCSIM [RUNS]\n");
    return 2;
  }
  char* probePath = ::realpath(argv[1], nullptr);
  char* plcsimPath = ::realpath(argv[2], nullptr);
  if (probePath == nullptr || plcsimPath == nullptr) Fail("PROBE and PLCSIM must be existing files");
  const std::string probe(probePath);
  const std::string plcsim(plcsimPath);
  std::free(probePath);
  std::free(plcsimPath);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 300;
  if (runs < 1) Fail("RUNS must be a positive number");
  constexpr int kWarmUp = 10;

  char folder[] = "/tmp/quelbar-variants-XXXXXX";
  if (::mkdtemp(folder) == nullptr || ::chdir(folder) != 0) Fail("cannot make a working directory");
  // Known contents, so that the REALs are numbers.
  WriteFile("contents.txt", "DB1 200 42 F6 A4 5A 42 F6 A4 5A 42 F6 A4 5A 42 F6 A4 5A\nMK 0 A5 5A\n");
  // plcsim with the contents the values read.
  const bench::Plcsim plc(plcsim, {"--areas", "PE,PA,MK", "--db", "1:512", "--values", std::string(folder) + "/contents.txt"});

  std::vector<Variant> variants = {
      // The newer keys add the "Failures" channel; PRTG's 50 channels leave room for 44 values.
      {"default", "", 4, {}, {}},
      {"SPS-Health.: All", "SPS-Health.: All\r\n", 4 + 6 + 1, {}, {}},
      {"1 value", ValueLines(1), 4 + 1 + 1 + 1, {}, {}},
      {"20 values", ValueLines(20), 4 + 1 + 20 + 1, {}, {}},
      {"44 values", ValueLines(44), 4 + 1 + 44 + 1, {}, {}},
      // Restarts, Since Startup, two Changes channels, Mode Selector and Protection Level.
      {"All + restarts", "SPS-Health.: All, Restarts, Changes, Protection\r\nSPS-KeepDir: " + std::string(folder) +
                             "/kept\r\n", 4 + 6 + 6 + 1, {}, {}},
  };
  if (::mkdir("kept", 0700) != 0) Fail("cannot make the folder of kept identifications");
  const std::string common = "IP-Addr....: 127.0.0.1:" + std::to_string(plc.port()) +
                             "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\nSPS-ConTyp.: PG\r\n"
                             "SPS-Profile: Bench\r\nDescription: Bench\r\n";
  for (std::size_t v = 0; v < variants.size(); ++v) {
    WriteFile("variant" + std::to_string(v) + ".prf", common + variants[v].profileLines);
  }

  for (int run = -kWarmUp; run < runs; ++run) {
    for (std::size_t v = 0; v < variants.size(); ++v) {
      // Turn by turn, each variant first once in a while.
      Variant& variant = variants[(v + static_cast<std::size_t>(run + kWarmUp)) % variants.size()];
      const std::size_t index = static_cast<std::size_t>(&variant - variants.data());
      const int document = ::open("document.xml", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const double start = bench::NowMs();
      const pid_t pid = Spawn({probe, "variant" + std::to_string(index) + ".prf", "Profiler.Prf"}, -1, document);
      rusage usage{};
      int status = 0;
      if (::wait4(pid, &status, 0, &usage) != pid) Fail(std::string("wait4: ") + std::strerror(errno));
      const double wall = bench::NowMs() - start;
      ::close(document);
      const std::string written = ReadFile("document.xml");
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || written.find("# Error") != std::string::npos ||
          Count(written, "<Channel>") != static_cast<std::size_t>(variant.channels)) {
        Fail("the run of \"" + variant.name + "\" is no full, error-free document:\n" + written);
      }
      if (run < 0) continue;
      variant.wallMs.push_back(wall);
      variant.cpuMs.push_back(bench::Ms(usage.ru_utime) + bench::Ms(usage.ru_stime));
    }
  }

  std::printf("S7-300 sensor runs (Profiler.Prf, Xml into a file) against plcsim on 127.0.0.1:%d, PDU 480\n",
              plc.port());
  std::printf("%d runs of each variant, taking turns, after %d warm-up rounds\n\n", runs, kWarmUp);
  std::printf("  %-18s %10s %21s %10s %21s\n", "variant", "wall ms", "(quartiles)", "CPU ms", "(quartiles)");
  for (const Variant& variant : variants) {
    std::printf("  %-18s %10.3f   (%7.3f .. %7.3f) %10.3f   (%7.3f .. %7.3f)\n", variant.name.c_str(),
                Median(variant.wallMs), Quartile(variant.wallMs, 0.25), Quartile(variant.wallMs, 0.75),
                Median(variant.cpuMs), Quartile(variant.cpuMs, 0.25), Quartile(variant.cpuMs, 0.75));
  }
  const auto cost = [&](const std::vector<double> Variant::*field) {
    const double none = Median(variants[0].*field);
    const double one = Median(variants[2].*field);
    const double twenty = Median(variants[3].*field);
    const double fifty = Median(variants[4].*field);
    const double perValue = (twenty - one) / 19;
    const double perCall = (fifty - twenty - 30 * perValue) / 2;
    std::printf("  %-6s health items %+.3f ms; restart, change and protection items %+.3f ms more;\n"
                "         first value %+.3f ms; per value %+.4f ms; per further call %+.3f ms\n",
                field == &Variant::wallMs ? "wall" : "CPU", Median(variants[1].*field) - none,
                Median(variants[5].*field) - Median(variants[1].*field), one - none, perValue, perCall);
  };
  std::printf("\nFrom the medians (against the default run):\n");
  cost(&Variant::wallMs);
  cost(&Variant::cpuMs);

  for (std::size_t v = 0; v < variants.size(); ++v) ::unlink(("variant" + std::to_string(v) + ".prf").c_str());
  for (const char* file : {"contents.txt", "document.xml", "Profiler.Trc"}) ::unlink(file);
  RemoveKept("kept");
  if (::chdir("/") != 0 || ::rmdir(folder) != 0) std::fprintf(stderr, "scan_variants: %s left behind\n", folder);
  return 0;
}
