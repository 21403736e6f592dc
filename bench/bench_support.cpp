#include "bench_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace bench {

namespace {

double NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Ms(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

}  // namespace

void Fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

Sample Measure(char* const* argv, int outputFd) {
  Sample sample;
  rusage usage{};
  int status = 0;
  const double start = NowMs();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outputFd, STDOUT_FILENO);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) Fail(std::string("fork/wait4: ") + std::strerror(errno));
  sample.wallMs = NowMs() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(std::string(argv[0]) + " did not end with exit code 0");
  sample.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
  sample.maxRssKiB = usage.ru_maxrss;
  return sample;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const auto low = static_cast<std::size_t>(position);
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (position - static_cast<double>(low));
}

std::string LoadAverage() {
  const std::string load = ReadFile("/proc/loadavg");
  return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

std::string Absolute(const char* path) {
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) Fail(std::string(path) + ": " + std::strerror(errno));
  std::string absolute(resolved);
  std::free(resolved);
  return absolute;
}

std::string ReadFile(const std::string& path) {
  std::string content;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return content;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, count);
  std::fclose(file);
  return content;
}

std::string EnterWorkFolder(const char* prefix) {
  std::string folder = std::string("/tmp/") + prefix + "-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) Fail("cannot make a working directory");
  return folder;
}

void LeaveWorkFolder(const std::string& folder, const std::vector<std::string>& files) {
  for (const std::string& file : files) ::unlink((folder + "/" + file).c_str());
  if (::chdir("/") != 0 || ::rmdir(folder.c_str()) != 0) std::fprintf(stderr, "bench: %s left behind\n", folder.c_str());
}

}  // namespace bench
