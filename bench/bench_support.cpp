/*
 * Runs the simulated controller and the measured programs as child processes, and prepares and
 * clears the folder they work in. Starting the controller tries several ports; each attempt forks
 * it and reads its announcement through one pipe, while a second pipe stays open as its standard
 * input until Stop. Failures to start, measure or copy go to Fail, which ends the process, whereas
 * ReadFile answers an unreadable file with an empty string. Relative paths must pass through
 * Absolute before EnterWorkFolder changes the working directory.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace bench {

double NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Ms(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

Plcsim::Plcsim(const std::string& binary, const std::vector<std::string>& arguments) {
  // A port that another program holds makes plcsim give up: then the next.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    const int port = 20000 + static_cast<int>(NowMs()) % 40000 + attempt;
    if (Start(binary, arguments, port)) port_ = port;
  }
  if (port_ == 0) Fail("plcsim did not start");
}

bool Plcsim::Start(const std::string& binary, const std::vector<std::string>& arguments, int port) {
  // --stop-on-eof: a benchmark that dies leaves no controller behind.
  std::vector<std::string> argv = {binary, "--port", std::to_string(port), "--seconds", "3600", "--stop-on-eof"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of argv, so they are taken only after the insert, which
  // may move the strings.
  std::vector<char*> args;
  for (std::string& argument : argv) args.push_back(argument.data());
  args.push_back(nullptr);
  int in[2];
  int out[2];
  // Close-on-exec leaves the controller only the two ends duplicated below. If it inherited the
  // write end of its own input pipe, it would never see end of file when we die.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  stdin_ = in[1];
  const bool webApi = std::find(arguments.begin(), arguments.end(), "--webapi") != arguments.end();
  const auto complete = [webApi](const std::string& said) {
    const std::size_t last = webApi ? said.find("webapi fingerprint ") : 0;
    // A read can end in the middle of a line, so the awaited line counts only once its newline has
    // arrived.
    return last != std::string::npos && said.find('\n', last) != std::string::npos;
  };
  std::string said;
  char buffer[256];
  pollfd ready{out[0], POLLIN, 0};
  // The ten seconds limit each wait for output, not the whole start.
  while (!complete(said) && ::poll(&ready, 1, 10000) > 0) {
    const ssize_t count = ::read(out[0], buffer, sizeof buffer);
    // End of file here means the controller closed its output, as when it exits early or execv
    // failed.
    if (count <= 0) break;
    said.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(out[0]);
  if (said.rfind("plcsim listening on ", 0) == 0 && complete(said)) {
    announced_ = said;
    return true;
  }
  // Reaps the failed child and resets pid_, so the next attempt starts afresh.
  Stop();
  return false;
}

void Plcsim::Stop() {
  // Makes a second call harmless: the destructor calls Stop again after an explicit one.
  if (pid_ <= 0) return;
  ::close(stdin_);
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  // exit does not unwind the stack, so a local Plcsim is not destroyed; its controller ends
  // because our end of its input pipe closes with the process.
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
  sample.minorFaults = usage.ru_minflt;
  return sample;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For 1, 2, 4, 10 and q = 0.25 the position is 0.75, giving 1 + (2 - 1) * 0.75 = 1.75. At q = 1
  // the upper index is clamped to the last value.
  const double position = q * static_cast<double>(values.size() - 1);
  const auto low = static_cast<std::size_t>(position);
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (position - static_cast<double>(low));
}

std::string LoadAverage() {
  const std::string load = ReadFile("/proc/loadavg");
  // Cuts at the third space: "0.52 0.58 0.59 1/467 999" becomes "0.52 0.58 0.59". An empty text
  // stays empty.
  return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

std::string Absolute(const char* path) {
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) Fail(std::string(path) + ": " + std::strerror(errno));
  std::string absolute(resolved);
  std::free(resolved);
  return absolute;
}

std::string TakeReference(std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[0] != "--reference") return {};
  std::string reference = Absolute(arguments[1].c_str());
  arguments.erase(arguments.begin(), arguments.begin() + 2);
  return reference;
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
  // mkdtemp replaces the X's in place, so folder then holds the real name.
  if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) Fail("cannot make a working directory");
  return folder;
}

std::string InstalledCopy(const std::string& from, const std::string& folder, const std::string& name) {
  const std::string to = folder + "/" + name;
  // Copied in the kernel, as install(1) copies: a program read into our heap
  // would stay there (glibc keeps freed megabytes) and count towards every
  // forked child's max RSS.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  struct stat source {};
  bool copied = in >= 0 && out >= 0 && ::fstat(in, &source) == 0 && source.st_size > 0;
  for (off_t left = source.st_size; copied && left > 0;) {
    // sendfile may copy less than asked, hence the loop; a count of 0 before the end counts as a
    // failure.
    const ssize_t count = ::sendfile(out, in, nullptr, static_cast<std::size_t>(left));
    copied = count > 0;
    left -= count;
  }
  if (in >= 0) ::close(in);
  // The copy must be closed before it is run, since Linux refuses to execute a file open for
  // writing. chmod restores the permissions that the umask may have taken from open's mode.
  if (out < 0 || ::close(out) != 0 || !copied || ::chmod(to.c_str(), 0755) != 0) Fail("cannot copy " + from + " to " + to);
  ::sync();
  return to;
}

void LeaveWorkFolder(const std::string& folder, const std::vector<std::string>& files) {
  for (const std::string& file : files) ::unlink((folder + "/" + file).c_str());
  // rmdir removes only an empty folder, so a file not listed keeps it in place and brings this
  // notice.
  if (::chdir("/") != 0 || ::rmdir(folder.c_str()) != 0) std::fprintf(stderr, "bench: %s left behind\n", folder.c_str());
}

}  // namespace bench
