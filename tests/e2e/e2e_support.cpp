/*
 * Runs the probe and its simulated controllers as child processes for the end-to-end tests and
 * takes their output apart. A short run goes through RunProcess, which forks, gathers both output
 * streams until they close or the time is up, and then reaps the child; RunProbe adds a check of
 * the output when it is a plugin's verdict. Long-lived simulators sit on Background, whose output
 * is gathered only while someone waits for it, so readiness is known from what the program says
 * and not from a fixed sleep. Most troubles in the helpers become test failures, not exceptions,
 * so a caller may go on with an empty or partial result.
 */
#include "e2e/e2e_support.h"

#include "common/temp_dir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program; RunProcess copies the list for its child.
extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the given strings, so these must outlive the exec call and must not
// change after this. The closing null is how execve finds the end of the list.
std::vector<char*> CStrings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads from the descriptors until both are closed or the deadline passes.
bool Drain(int outFd, int errFd, std::string& out, std::string& err, Clock::time_point deadline) {
  // Both pipes are watched together: reading one to its end first would deadlock with a child
  // blocked on the other, full one. poll skips a negative descriptor, so a run without an output
  // pipe needs no case of its own.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* targets[2] = {&out, &err};
  int open = (outFd >= 0) + (errFd >= 0);
  while (open > 0) {
    // Worked out anew on each turn, so a child that keeps writing a little cannot push the
    // deadline back.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (::poll(fds, 2, static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not only readable data: a hang-up with nothing left to read also has to
      // reach read(), whose 0 marks the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        targets[i]->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        // End of file or a real error retires this descriptor; an interrupted read leaves it open
        // for the next turn.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

// Runs one program to its end, or kills it when its time is up. Standard output goes to a pipe, to
// a named path or is closed; standard error is read through a pipe, and result.out stays empty
// unless standard output has one too.
ProcessResult RunProcess(const ProcessLaunch& launch) {
  ProcessResult result;
  int outPipe[2] = {-1, -1};
  int errPipe[2];
  // The close-on-exec flag keeps spare pipe ends out of this and other children, where an
  // inherited write end would delay the end of file. The copies made by dup2 do not carry the flag
  // and survive the exec.
  if ((launch.stdoutPath.empty() && !launch.closeStdout && ::pipe2(outPipe, O_CLOEXEC) != 0) ||
      ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  std::vector<std::string> argv = launch.argv;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    // The "=" is part of the comparison, so setting A replaces "A=1" but leaves "AB=1" alone.
    for (const auto& [name, value] : launch.environment) replaced |= std::strncmp(*entry, (name + "=").c_str(), name.size() + 1) == 0;
    if (!replaced) environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : launch.environment) environment.push_back(name + "=" + value);
  // Taken only when both lists are complete, as a growing vector may move its strings, and before
  // the fork, so that the child need not allocate memory.
  std::vector<char*> argvPointers = CStrings(argv);
  std::vector<char*> envPointers = CStrings(environment);

  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A child that reads its input meets the end of file at once instead of waiting on the
    // terminal of whoever runs the tests.
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    // Closing wins over a path if both are set. Descriptor 1 is then free, and the next file the
    // program opens may receive that number.
    if (launch.closeStdout) {
      ::close(STDOUT_FILENO);
    } else if (!launch.stdoutPath.empty()) {
      // Opened before the change of directory, so a relative path counts from the test's own
      // directory.
      const int file = ::open(launch.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(file, STDOUT_FILENO);
    } else {
      ::dup2(outPipe[1], STDOUT_FILENO);
    }
    ::dup2(errPipe[1], STDERR_FILENO);
    // 126 tells a bad working directory from 127, a program that could not be started. execve does
    // not search PATH, and a relative program path is resolved in the new directory.
    if (!launch.workingDirectory.empty() && ::chdir(launch.workingDirectory.c_str()) != 0) ::_exit(126);
    ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
    ::_exit(127);
  }
  // The parent has to give up its write ends, or the pipes would never report their end and each
  // run would last until its deadline.
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  ::close(errPipe[1]);

  const auto deadline = start + std::chrono::milliseconds(static_cast<long>(launch.timeoutSeconds * 1000));
  // Reading comes before waiting: a child with more output than a pipe holds cannot end until
  // someone reads it.
  const bool drained = Drain(outPipe[0], errPipe[0], result.out, result.err, deadline);
  int status = 0;
  rusage usage{};
  while (true) {
    // wait4 also delivers the child's own resource usage. It does not block, because a program may
    // close its outputs and still run on.
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    // Reached only if the program is still running. One that has ended while a child of its own
    // held the pipes open was reaped above and does not count as timed out.
    if (!drained || Clock::now() > deadline) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.ended = Clock::now();
  result.seconds = std::chrono::duration<double>(result.ended - start).count();
  // Linux gives this figure in KiB.
  result.peakRssKb = usage.ru_maxrss;
  if (outPipe[0] >= 0) ::close(outPipe[0]);
  ::close(errPipe[0]);
  // Only one of the two applies: a normal end sets the exit code, a death by signal the signal
  // number, 9 after the kill above.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::vector<std::string> ProbeCommand() {
  const char* custom = std::getenv("QUELBAR_E2E_PROBE");
  // An unset and an empty variable both mean the program that was built.
  if (custom == nullptr || *custom == '\0') return {QUELBAR_BINARY};
  std::vector<std::string> words;
  std::istringstream stream(custom);
  // Split at white space without any quoting, so a path containing a space cannot be given. A
  // launcher followed by the program gives two words, which tests recognise by the size.
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

bool WindowsProgram() {
  const std::vector<std::string> command = ProbeCommand();
  // Every word is looked at, since a launcher may stand before the program. The match is
  // case-sensitive, and a bare ".exe" is too short to count.
  return std::any_of(command.begin(), command.end(), [](const std::string& word) {
    return word.size() > 4 && word.compare(word.size() - 4, 4, ".exe") == 0;
  });
}

// Wine shows the host's root as drive Z, so "/tmp/a/plant.prf" becomes "Z:\tmp\a\plant.prf". The
// path must be absolute.
std::string PathAsTheProbeSeesIt(const std::string& path) {
  if (!WindowsProgram()) return path;
  std::string windowsPath = "Z:" + path;
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  return windowsPath;
}

namespace {

// A run whose standard output is a plugin's verdict: the Nagios form chosen,
// and neither "/Check" nor a question for the help or the version.
bool PluginRun(const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment) {
  // Only the variables passed for this run count, not those inherited from the test's environment.
  const bool nagios = std::any_of(environment.begin(), environment.end(), [](const auto& variable) {
    return variable.first == "QUELBAR_OUTPUT" && variable.second == "Nagios";
  });
  if (!nagios) return false;
  // These words are looked for in first place only, while "/Check" below counts anywhere, even
  // inside a longer argument.
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "--version" ||
                             arguments[0] == "-V")) {
    return false;
  }
  return std::none_of(arguments.begin(), arguments.end(),
                      [](const std::string& argument) { return argument.find("/Check") != std::string::npos; });
}

}  // namespace

ProcessResult RunProbe(const std::string& workingDirectory, const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& environment, double timeoutSeconds) {
  ProcessLaunch launch;
  launch.argv = ProbeCommand();
  launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
  launch.workingDirectory = workingDirectory;
  launch.environment = environment;
  launch.timeoutSeconds = timeoutSeconds;
  ProcessResult result = RunProcess(launch);
  // Called for its checks alone: a malformed verdict fails the test, and the returned items are
  // dropped.
  if (PluginRun(arguments, environment)) PluginPerfdata(result.out, result.exitCode);
  return result;
}

ProcessResult RunProbeBesideAPause(const std::string& workingDirectory, const std::vector<std::string>& arguments,
                                   const std::vector<std::pair<std::string, std::string>>& environment,
                                   bool& endedFirst) {
  testing_support::TempDir pausingDir;
  pausingDir.Write("plant.prf", Profile("127.0.0.1:1", "S7-300"));
  // A directory in the trace file's place makes opening it fail, which leads the program to its
  // message and the pause. The expectation on paused.out below confirms that this happened.
  std::filesystem::create_directory(pausingDir.File("Profiler.Trc"));
  ProcessLaunch pausing;
  pausing.argv = ProbeCommand();
  pausing.argv.insert(pausing.argv.end(), {"plant.prf", "Profiler.Prf"});
  pausing.workingDirectory = pausingDir.path();
  // One after the other, the pausing run first: where starting a program is
  // slow (Wine, whose first start also starts its server), two runs started
  // together race on that cost. The run under test is shorter unless it paused too.
  const ProcessResult paused = RunProcess(pausing);
  ProcessResult result = RunProbe(workingDirectory, arguments, environment);
  EXPECT_EQ(paused.out, "* Trace-File failed...\r\n") << "the pausing run did not pause as expected";
  // Compares how long each run took, not when it ended, as the two did not overlap.
  endedFirst = result.seconds < paused.seconds;
  return result;
}

std::vector<std::string> PluginPerfdata(const std::string& output, int exitCode) {
  char path[] = "/tmp/quelbar-plugin-output-XXXXXX";
  const int fd = ::mkstemp(path);
  // A short write counts as a failure too, since the script would otherwise judge a truncated
  // output.
  if (fd < 0 || ::write(fd, output.data(), output.size()) != static_cast<ssize_t>(output.size())) {
    ADD_FAILURE() << "cannot keep the plugin output in " << path;
    if (fd >= 0) ::close(fd);
    return {};
  }
  ::close(fd);
  ProcessLaunch check;
  // The script receives the exit code and the file's name as its last two arguments, so the option
  // for CR LF output has to come before them.
  check.argv = {"/usr/bin/perl", PLUGIN_OUTPUT_CHECK};
  if (WindowsProgram()) check.argv.push_back("--windows");
  check.argv.insert(check.argv.end(), {std::to_string(exitCode), path});
  check.timeoutSeconds = 30;
  const ProcessResult read = RunProcess(check);
  ::unlink(path);
  // Any complaint of the script fails the calling test and is shown with the output that caused
  // it. The items are what the script prints, one to a line.
  EXPECT_EQ(read.exitCode, 0) << read.err << "in the output (exit code " << exitCode << "):\n" << output;
  std::vector<std::string> items;
  std::istringstream lines(read.out);
  for (std::string line; std::getline(lines, line);) items.push_back(line);
  return items;
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The socket is
// closed again, so the port is free only for the moment and another process may take it; 0 means
// that none was found.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Starts a program that runs beside the test, with its output and errors in one pipe and its input
// held open. If a pipe cannot be made, nothing is started.
Background::Background(const std::vector<std::string>& argv) {
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers = CStrings(arguments);
  int inPipe[2];
  int outPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0) return;
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    ::close(inPipe[0]);
    ::close(inPipe[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(inPipe[0], STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(outPipe[1], STDERR_FILENO);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  // Held open as a sign of life: when the test ends, however it ends, the kernel closes this end
  // and the program sees the end of its input.
  stdinFd_ = inPipe[1];
  outputFd_ = outPipe[0];
}

Background::~Background() {
  // Stopping comes before the output is closed, because Stop still reads what the program wrote
  // last.
  if (pid_ > 0) Stop(SIGTERM);
  CloseInput();
  if (outputFd_ >= 0) ::close(outputFd_);
}

bool Background::WaitFor(const std::function<bool(const std::string&)>& done, double seconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  // The question is put to everything gathered since the start, and before any reading, so text
  // that has already arrived answers it at once.
  while (!done(output_)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A closed pipe ends the wait early, but only after the last text has been judged once more by
    // the loop's condition.
    if (outputFd_ < 0 || left <= 0) return false;
    pollfd output{outputFd_, POLLIN, 0};
    if (::poll(&output, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(outputFd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ::close(outputFd_);
      outputFd_ = -1;
      continue;
    }
    output_.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

void Background::CloseInput() {
  if (stdinFd_ >= 0) ::close(stdinFd_);
  // Marked as closed, so a second call cannot close a descriptor that has since been given to
  // something else.
  stdinFd_ = -1;
}

// True once the program has been reaped, and also if none is running. Even with 0 seconds it looks
// at least once.
bool Background::Ended(double seconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, the process number may be given to a stranger, so it is forgotten here and no
      // later signal can reach it.
      pid_ = -1;
      status_ = status;
      break;
    }
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Background::Send(int signal) {
  // The test for a positive number matters: kill with -1 would signal every process the user may
  // signal.
  if (pid_ > 0 && status_ == -1) ::kill(pid_, signal);
}

// Closes the input, sends the signal and, if the program outlasts the given seconds, kills it. The
// result is the raw wait status, to be read with WIFEXITED and its kin, not an exit code.
int Background::Stop(int signal, double seconds) {
  CloseInput();
  if (pid_ <= 0) return status_;
  ::kill(pid_, signal);
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  // What it wrote before its end; a child of its own may still hold the pipe,
  // so read only what is there.
  WaitFor([](const std::string&) { return false; }, 0.2);
  return status;
}

PlcSim::PlcSim(const std::vector<std::string>& options) {
  // Another test may take the port between the probe and the bind: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Start(options)) return;
  }
  ADD_FAILURE() << "plcsim did not start";
}

bool PlcSim::Start(const std::vector<std::string>& options) {
  // A new port for each attempt, as the last one may have been taken.
  port_ = FreeLoopbackPort();
  // It ends with the test even where the test cannot stop it: when the pipe on its input closes.
  std::vector<std::string> argv = {PLCSIM_BINARY, "--port", std::to_string(port_), "--seconds", "120", "--stop-on-eof"};
  argv.insert(argv.end(), options.begin(), options.end());
  process_ = std::make_unique<Background>(argv);
  // Wait for its one line (or its error and exit), never for a fixed time.
  process_->WaitFor([](const std::string& said) { return said.find('\n') != std::string::npos; }, 10);
  // Only output that begins with this announcement counts; an error line, an early exit or silence
  // leads to a clean-up and another attempt.
  if (process_->output().rfind("plcsim listening on ", 0) == 0) return true;
  process_->Stop(SIGKILL);
  process_.reset();
  return false;
}

namespace {

// Sends the signal and waits for the line, starting with `said`, that the
// program writes when it has done what the signal asks.
bool SignalAndWait(Background* process, int signal, const std::string& said, double seconds) {
  if (!process) return false;
  // Remembered before the signal goes out, so an equal line from an earlier signal is not taken
  // for the answer.
  const std::size_t before = process->output().size();
  process->Send(signal);
  return process->WaitFor(
      [&](const std::string& output) {
        // One byte back takes in the LF that ended the earlier output: after "up\n", 3 bytes, the
        // search starts at 2 and finds the new line directly behind it. The line must also be
        // complete, with its own LF.
        const std::size_t at = output.find("\n" + said, before == 0 ? 0 : before - 1);
        return at != std::string::npos && output.find('\n', at + 1) != std::string::npos;
      },
      seconds);
}

}  // namespace

bool PlcSim::Signal(int signal, const std::string& said, double seconds) {
  return SignalAndWait(process_.get(), signal, said, seconds);
}

bool WebPlcSim::Signal(int signal, const std::string& said, double seconds) {
  return SignalAndWait(process_.get(), signal, said, seconds);
}

WebPlcSim::WebPlcSim(const std::vector<std::string>& options) {
  char path[] = "/tmp/quelbar-webapi-log-XXXXXX";
  const int fd = ::mkstemp(path);
  // Only the reserved name is needed; the simulator receives it as an option.
  if (fd >= 0) ::close(fd);
  logPath_ = path;
  std::vector<std::string> argv = {PLCSIM_BINARY, "--port", std::to_string(FreeLoopbackPort()), "--seconds", "120",
                                   "--stop-on-eof", "--webapi", "0", "--webapi-log", logPath_};
  argv.insert(argv.end(), options.begin(), options.end());
  process_ = std::make_unique<Background>(argv);
  // Waits for the LF as well, or a fingerprint that has only half arrived would be cut short.
  const auto announced = [](const std::string& said) {
    const std::size_t line = said.find("webapi fingerprint ");
    return line != std::string::npos && said.find('\n', line) != std::string::npos;
  };
  // There is no second attempt here, unlike in PlcSim: the test fails, and port and fingerprint
  // are left unset.
  if (!process_->WaitFor(announced, 10)) {
    ADD_FAILURE() << "plcsim did not announce its Web API: " << process_->output();
    return;
  }
  const std::string& said = process_->output();
  const std::size_t port = said.find("webapi port ");
  const std::size_t print = said.find("webapi fingerprint ");
  // 12 and 19 are the lengths of "webapi port " and "webapi fingerprint ", so reading starts right
  // behind the label.
  if (port != std::string::npos) webPort_ = std::atoi(said.c_str() + port + 12);
  fingerprint_ = said.substr(print + 19, said.find('\n', print) - print - 19);
  if (!fingerprint_.empty() && fingerprint_.back() == '\r') fingerprint_.pop_back();
}

WebPlcSim::~WebPlcSim() {
  // The simulator has to end before its log is removed, as it may write to it until then.
  process_.reset();
  ::unlink(logPath_.c_str());
}

std::string WebPlcSim::Log() const {
  std::ifstream file(logPath_);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Its log: "connection N", "post P on connection N: Api.Login, ...",
// "connection N closed".
int WebPlcSim::Connections() const {
  std::istringstream lines(Log());
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    // Counts the connections ever opened: "connection 3" adds one, "connection 3 closed" nothing.
    count += line.rfind("connection ", 0) == 0 && line.find(" closed") == std::string::npos ? 1 : 0;
  }
  return count;
}

int WebPlcSim::Posts(const std::string& method) const {
  std::istringstream lines(Log());
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("post ", 0) != 0) continue;
    const std::size_t colon = line.find(": ");
    // Commas at both ends let a search match whole names only: "A, B" becomes ", A, B,", where ",
    // A," is found but a mere beginning of a name is not. A post naming the method twice still
    // counts once, and an empty method counts every post.
    const std::string methods = colon == std::string::npos ? "" : ", " + line.substr(colon + 2) + ",";
    count += method.empty() || methods.find(", " + method + ",") != std::string::npos ? 1 : 0;
  }
  return count;
}

// The extra lines go last and must bring their own CR LF. A test may repeat a key there, as the
// huge profile does with its description.
std::string Profile(const std::string& address, const std::string& family, const std::string& extraLines) {
  return "IP-Addr....: " + address + "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: " + family +
         "\r\nSPS-ConTyp.: PG\r\nSPS-Local..: 02.00\r\nSPS-Remote.: 20.00\r\nSPS-Profile: Line 3\r\n"
         "Description: Press 7\r\n" + extraLines;
}

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // An LF at the very start of a line is refused before the byte in front of it is looked at,
    // which would belong to the previous line. An empty line, CR LF alone, is accepted and gives
    // "".
    if (end == std::string::npos || end == start || text[end - 1] != '\r') {
      ADD_FAILURE() << "line without CR LF at byte " << start << ": " << text.substr(start, 80);
      break;
    }
    lines.push_back(text.substr(start, end - 1 - start));
    start = end + 1;
  }
  return lines;
}

std::string PluginLineEnd() { return WindowsProgram() ? "\r\n" : "\n"; }

std::vector<std::string> PluginLines(const std::string& output) {
  if (WindowsProgram()) return CrLfLines(output);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    const std::size_t cr = output.find('\r', start);
    // A missing CR is npos, greater than any position, so it passes; one before the LF is an
    // error.
    if (end == std::string::npos || cr < end) {
      ADD_FAILURE() << "line without LF alone at byte " << start << ": " << output.substr(start, 80);
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Replaces the number behind each occurrence of the marker with "#" and collects the numbers in
// order, so that two documents differing only in their timings compare equal. A "<" must follow
// each number.
std::string MaskValues(const std::string& document, std::vector<long>& values, const std::string& before) {
  std::string masked;
  std::size_t position = 0;
  const std::string& open = before;
  while (true) {
    const std::size_t start = document.find(open, position);
    if (start == std::string::npos) break;
    const std::size_t numberStart = start + open.size();
    const std::size_t numberEnd = document.find('<', numberStart);
    masked += document.substr(position, numberStart - position) + "#";
    values.push_back(std::strtol(document.substr(numberStart, numberEnd - numberStart).c_str(), nullptr, 10));
    position = numberEnd;
  }
  return masked + document.substr(position);
}

// Nothing is escaped here, so the arguments must already be valid XML. The tags stand between unit
// and value and bring their own line ends.
std::string XmlResult(const std::string& name, const std::string& unit, const std::string& value,
                      const std::string& tags) {
  return "\r\n<Result><Channel>" + name + "</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit>" + unit +
         "</CustomUnit>\r\n" + tags + "<Value>" + value + "</Value></Result>\r\n";
}

}  // namespace e2e
