// What the benchmarks share: running a program to its end and measuring it
// (wall time around fork and wait4, CPU time and peak memory from wait4's
// resource usage), quantiles, and small helpers. Linux only.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// Milliseconds of the monotonic clock, from any start; and of a timeval.
double NowMs();
double Ms(const timeval& time);

// The simulated controller on a loopback port of its own, started with these
// further arguments; it ends when its standard input, our pipe, closes, and
// at the latest with the object. Fails the benchmark when it does not start.
// With "--webapi" among the arguments it is started once it has announced its
// Web API's port and fingerprint too.
class Plcsim {
 public:
  Plcsim(const std::string& binary, const std::vector<std::string>& arguments);
  ~Plcsim() { Stop(); }
  Plcsim(const Plcsim&) = delete;
  Plcsim& operator=(const Plcsim&) = delete;
  int port() const { return port_; }
  // What it printed when it started: "plcsim listening on ...", and with
  // "--webapi" the lines "webapi port N" and "webapi fingerprint AB:...".
  const std::string& announced() const { return announced_; }
  void Stop();

 private:
  bool Start(const std::string& binary, const std::vector<std::string>& arguments, int port);
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string announced_;
};

struct Sample {
  double wallMs = 0;
  double cpuMs = 0;  // user + system
  long maxRssKiB = 0;
  long minorFaults = 0;  // pages mapped without a read from the disk
};

// Says what went wrong on standard error and ends the benchmark with exit code 1.
[[noreturn]] void Fail(const std::string& what);

// Runs the program argv[0] to its end with standard output into `outputFd`;
// fails unless it ends with exit code 0. A forked child's pages count towards
// its max RSS until it executes the program, so keep the caller's heap small.
Sample Measure(char* const* argv, int outputFd);

// Linear interpolation between the order statistics; q = 0.5 is the median.
double Quantile(std::vector<double> values, double q);

// The first three fields of /proc/loadavg.
std::string LoadAverage();

// The absolute path of an existing file; fails when there is none.
std::string Absolute(const char* path);

// Takes a leading "--reference OLD_PROBE" off the arguments and answers the
// absolute path of the older probe; empty when the arguments name none.
std::string TakeReference(std::vector<std::string>& arguments);

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Makes a fresh folder under /tmp and works in it; fails when it cannot.
std::string EnterWorkFolder(const char* prefix);

// Copies the program at `from` into the working folder under `name`, written
// in one piece as an installation writes it, and answers its path: a program
// just written by the linker starts measurably slower than an installed one
// (about 0.1 ms a run here), which would fall on the one built last.
std::string InstalledCopy(const std::string& from, const std::string& folder, const std::string& name);

// Leaves the folder made by EnterWorkFolder, removing it with these files in it.
void LeaveWorkFolder(const std::string& folder, const std::vector<std::string>& files);

}  // namespace bench
