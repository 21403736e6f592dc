// Benchmark of the pages an S7 scan touches: the page faults, the peak memory
// and, at the scan's end, the resident part of each of the program's segments
// (its code, its constants, its data, the zeroed data and heap after them,
// the stack). The program's file is mapped in 64 KiB windows (the kernel maps
// the neighbours of a faulting page with it), so how the code and constants a
// scan uses lie in the file shows here, not in the wall time. Two S7-300
// profiles against plcsim: the default run (as bench_runner measures it) and
// one with every health item and a value of each width. With --reference an
// older probe runs the same scans in turn. All run with "Profiler.Prf" (so
// without the closing pause), as copies written into the runner's folder as an
// installation writes them; the report gives medians and quartiles.
//
//   page_bench [--reference OLD_PROBE] PROBE PLCSIM [RUNS]
//
// Faults and peak memory come from wait4's resource usage of a run on its own;
// the segments from /proc/PID/pagemap in a second run, held at its exit
// (ptrace's exit stop, before the kernel takes its memory down; held, a run
// takes a few more faults). Neither depends on the machine's load. Exit code
// 0 when every run wrote a full, error-free document.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"

using bench::Fail;
using bench::Quantile;

namespace {

// The program's mappings in the order the kernel lays them out.
enum Segment { kHeaders, kCode, kConstants, kData, kZeroed, kHeap, kStack, kSegments };
const char* const kSegmentNames[kSegments] = {"headers", "code", "constants", "data", "zeroed", "heap", "stack"};

struct Run {
  long faults = 0;
  long peakKiB = 0;
  long residentKiB[kSegments] = {};
};

// KiB resident in [from, to) by the pagemap (bit 63: the page is present).
long ResidentKiB(int pagemap, unsigned long from, unsigned long to) {
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  long pages = 0;
  for (unsigned long address = from; address < to; address += static_cast<unsigned long>(pageSize)) {
    std::uint64_t entry = 0;
    const off_t at = static_cast<off_t>(address / static_cast<unsigned long>(pageSize) * sizeof entry);
    if (::pread(pagemap, &entry, sizeof entry, at) != static_cast<ssize_t>(sizeof entry)) {
      Fail("cannot read the pagemap");
    }
    if (entry >> 63) ++pages;
  }
  return pages * pageSize / 1024;
}

// Which segment a line of /proc/PID/maps is: the program's file mapped as its
// headers, code, constants and data (the part of it made read-only after the
// start included), then the zeroed data, the heap and the stack; anything else
// (vDSO, vvar) is none.
int SegmentOf(const std::string& path, const std::string& name, int fileMappings) {
  if (name == path) return fileMappings == 0 ? kHeaders : fileMappings == 1 ? kCode : fileMappings == 2 ? kConstants : kData;
  if (name == "[heap]") return kHeap;
  if (name == "[stack]") return kStack;
  if (name.empty()) return kZeroed;
  return -1;
}

void ReadSegments(pid_t pid, const std::string& path, Run& run) {
  const std::string maps = bench::ReadFile("/proc/" + std::to_string(pid) + "/maps");
  const int pagemap = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (maps.empty() || pagemap < 0) Fail("cannot read the mappings of the program");
  std::istringstream lines(maps);
  std::string line;
  int fileMappings = 0;
  bool pastFile = false;
  while (std::getline(lines, line)) {
    unsigned long from = 0;
    unsigned long to = 0;
    char name[512] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %511s", &from, &to, name) < 2) continue;
    const int segment = SegmentOf(path, name, fileMappings);
    if (segment == kHeaders || segment == kCode || segment == kConstants || segment == kData) {
      ++fileMappings;
      pastFile = true;
    }
    // Only the anonymous mapping right after the program's data is its zeroed data.
    if (segment < 0 || (segment == kZeroed && !pastFile)) continue;
    if (segment == kZeroed) pastFile = false;
    run.residentKiB[segment] += ResidentKiB(pagemap, from, to);
  }
  ::close(pagemap);
}

// Runs the program to its end, held at its exit to read its segments.
void ReadSegmentsAtExit(const std::string& program, const std::string& profile, const std::string& document, Run& run) {
  const int output = ::open(document.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) Fail("cannot write " + document);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(output, STDOUT_FILENO);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    const char* argv[] = {program.c_str(), profile.c_str(), "Profiler.Prf", nullptr};
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(output);
  if (pid < 0) Fail("cannot fork");
  int status = 0;
  // The first stop is the one after execv.
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) Fail(program + " did not start");
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  int signal = 0;
  for (;;) {
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    if (::waitpid(pid, &status, 0) != pid) Fail("waitpid failed");
    if (!WIFSTOPPED(status)) Fail(program + " ended without an exit stop");
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) break;
    signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
  }
  ReadSegments(pid, program, run);
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  if (::waitpid(pid, &status, 0) != pid) Fail("waitpid failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(program + " did not end with exit code 0");
}

bool FullDocument(const std::string& path);

// A run on its own for the faults and the peak, then one held at its exit.
Run Measure(const std::string& program, const std::string& profile, const std::string& document) {
  Run run;
  std::string programArgument = program;
  std::string profileArgument = profile;
  std::string keyword = "Profiler.Prf";
  char* argv[] = {programArgument.data(), profileArgument.data(), keyword.data(), nullptr};
  const int output = ::open(document.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) Fail("cannot write " + document);
  const bench::Sample sample = bench::Measure(argv, output);
  ::close(output);
  if (!FullDocument(document)) Fail(program + ": not a full, error-free document");
  run.faults = sample.minorFaults;
  run.peakKiB = sample.maxRssKiB;
  ReadSegmentsAtExit(program, profile, document, run);
  if (!FullDocument(document)) Fail(program + ": not a full, error-free document");
  return run;
}

bool FullDocument(const std::string& path) {
  const std::string document = bench::ReadFile(path);
  return document.find("Pdu Response-Time") != std::string::npos &&
         document.find("# Error") == std::string::npos && document.find("<Error>") == std::string::npos;
}

template <typename Field>
std::vector<double> Column(const std::vector<Run>& runs, Field field) {
  std::vector<double> values;
  for (const Run& run : runs) values.push_back(static_cast<double>(field(run)));
  return values;
}

void Report(const std::string& title, const std::vector<Run>& runs) {
  std::printf("  %s\n", title.c_str());
  const auto row = [](const char* name, const std::vector<double>& values) {
    std::printf("    %-22s median %7.0f (quartiles %.0f .. %.0f)\n", name, Quantile(values, 0.5), Quantile(values, 0.25),
                Quantile(values, 0.75));
  };
  row("page faults", Column(runs, [](const Run& run) { return run.faults; }));
  row("peak memory KiB", Column(runs, [](const Run& run) { return run.peakKiB; }));
  for (int segment = 0; segment < kSegments; ++segment) {
    const std::string name = std::string("resident ") + kSegmentNames[segment] + " KiB";
    row(name.c_str(), Column(runs, [segment](const Run& run) { return run.residentKiB[segment]; }));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string reference = bench::TakeReference(arguments);
  if (arguments.size() < 2 || arguments.size() > 3) {
    std::fprintf(stderr, "usage: page_bench [--reference OLD_PROBE] PROBE PLCSIM [RUNS]\n");
    return 2;
  }
  const std::string probe = bench::Absolute(arguments[0].c_str());
  const std::string plcsim = bench::Absolute(arguments[1].c_str());
  const int runs = arguments.size() > 2 ? std::atoi(arguments[2].c_str()) : 30;
  if (runs < 1) Fail("RUNS must be a positive number");

  const std::string folder = bench::EnterWorkFolder("quelbar-pages");
  std::vector<std::string> programs = {bench::InstalledCopy(probe, folder, "probe")};
  if (!reference.empty()) programs.push_back(bench::InstalledCopy(reference, folder, "reference"));

  bench::Plcsim plc(plcsim, {"--db", "1:512"});
  const std::string common = "IP-Addr....: 127.0.0.1:" + std::to_string(plc.port()) +
                             "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\nSPS-ConTyp.: PG\r\n"
                             "SPS-Profile: Bench\r\nDescription: Bench\r\n";
  const std::vector<std::pair<std::string, std::string>> profiles = {
      {"default run", common},
      {"SPS-Health.: All and four values",
       common + "SPS-Health.: All\r\nSPS-Value..: M0.1;; Bit\r\nSPS-Value..: DB1.DBW2; INT; Word; ; -100:100\r\n"
                "SPS-Value..: DB1.DBD200; REAL; Real; m\r\nSPS-Value..: MW100; UINT; Count\r\n"}};
  std::vector<std::string> files = {"probe", "Profiler.Trc", "document.txt"};
  if (!reference.empty()) files.push_back("reference");
  for (std::size_t p = 0; p < profiles.size(); ++p) {
    files.push_back("profile" + std::to_string(p) + ".prf");
    FILE* file = std::fopen(files.back().c_str(), "wb");
    const std::string& text = profiles[p].second;
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) Fail("cannot write a profile");
    std::fclose(file);
  }

  // results[profile][program]; a warm-up round first writes the trace file
  // every later run finds. Each round turns the programs' order.
  std::vector<std::vector<std::vector<Run>>> results(profiles.size(), std::vector<std::vector<Run>>(programs.size()));
  const std::string loadBefore = bench::LoadAverage();
  for (int round = -1; round < runs; ++round) {
    for (std::size_t p = 0; p < profiles.size(); ++p) {
      for (std::size_t turn = 0; turn < programs.size(); ++turn) {
        const std::size_t program = (turn + static_cast<std::size_t>(round + 1)) % programs.size();
        const Run run = Measure(programs[program], folder + "/profile" + std::to_string(p) + ".prf", folder + "/document.txt");
        if (round >= 0) results[p][program].push_back(run);
      }
    }
  }
  const std::string loadAfter = bench::LoadAverage();
  plc.Stop();
  bench::LeaveWorkFolder(folder, files);

  std::printf("S7 scans of an S7-300 profile (Profiler.Prf) against plcsim on 127.0.0.1:%d\n", plc.port());
  std::printf("%d runs of each after one warm-up; load average %s before, %s after (the figures do not depend on it)\n\n",
              runs, loadBefore.c_str(), loadAfter.c_str());
  for (std::size_t p = 0; p < profiles.size(); ++p) {
    std::printf("%s\n", profiles[p].first.c_str());
    Report("probe      " + probe, results[p][0]);
    if (!reference.empty()) Report("reference  " + reference, results[p][1]);
    std::printf("\n");
  }
  return 0;
}
