// End-to-end harness: runs the built probe as a monitor would (its own
// process, a working directory with a profile, the environment), against the
// simulated controller on a free loopback port.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct ProcessResult {
  int exitCode = -1;   // -1 when killed by a signal or the timeout
  int signal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
  double seconds = 0;  // wall time
  std::chrono::steady_clock::time_point ended;  // when it was seen to end
  long peakRssKb = 0;  // the process's peak resident memory
};

struct ProcessLaunch {
  std::vector<std::string> argv;
  std::string workingDirectory;
  std::vector<std::pair<std::string, std::string>> environment;  // added to ours
  double timeoutSeconds = 60;
  bool closeStdout = false;  // start with standard output closed
  std::string stdoutPath;    // standard output to this file instead of a pipe
};

ProcessResult RunProcess(const ProcessLaunch& launch);

// How the probe is started: the built program, or the command in the
// environment variable QUELBAR_E2E_PROBE (words split at blanks, the first
// one a full path, for example "/usr/bin/wine /build-win/Quelbar.exe").
std::vector<std::string> ProbeCommand();

// True when the probe is the Windows program (run by Wine).
bool WindowsProgram();

// A path as the probe names it in its messages: a Windows program run by
// Wine sees the Unix root as drive Z: and separates the parts with a backslash.
std::string PathAsTheProbeSeesIt(const std::string& path);

// How the probe ends the lines of its plugin output: LF, and CR LF for the
// Windows program.
std::string PluginLineEnd();

// The lines of a plugin output, each of which must end in PluginLineEnd();
// another line end, or a last line without one, is reported as a test failure.
std::vector<std::string> PluginLines(const std::string& output);

// A run in the plugin form (QUELBAR_OUTPUT=Nagios, not "/Check") is read back
// with PluginPerfdata as part of the test.
ProcessResult RunProbe(const std::string& workingDirectory, const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& environment = {},
                       double timeoutSeconds = 60);

// Runs the probe as RunProbe does, after a run of the probe that does
// nothing but pause for a second (its trace file cannot be created).
// `endedFirst` tells whether this run took less time than the pausing one:
// a run that pauses itself, or waits for anything as long, cannot.
ProcessResult RunProbeBesideAPause(const std::string& workingDirectory, const std::vector<std::string>& arguments,
                                   const std::vector<std::pair<std::string, std::string>>& environment,
                                   bool& endedFirst);

// Reads a plugin's output with Monitoring::Plugin's parsers
// (tests/monitor/plugin_output_check.pl, told of the Windows program) and
// fails the test where they read it otherwise than the guidelines' form says. One line per performance data
// item: label, value, unit, warning, critical, min, max, tab-separated.
std::vector<std::string> PluginPerfdata(const std::string& output, int exitCode);

// A loopback port that nothing listens on at the moment of the call.
int FreeLoopbackPort();

// A program that runs beside a test. Its standard input is a pipe held open
// for the life of the object (a program that ends at the end of its input ends
// with the test), its standard output and error are read together. The object
// ends it with SIGTERM, then SIGKILL after three seconds, unless Stop did.
class Background {
 public:
  explicit Background(const std::vector<std::string>& argv);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Reads its output until `done` holds for all of it so far; false when the
  // program closed its output first or the time ran out.
  bool WaitFor(const std::function<bool(const std::string&)>& done, double seconds);
  // Closes its standard input, as a starter that is gone would.
  void CloseInput();
  // Waits at most `seconds` for its end; true when it has ended (Stop then
  // returns its wait status).
  bool Ended(double seconds);
  // Closes its standard input, sends the signal and waits for its end (SIGKILL
  // after `seconds`); its wait status. Output still in the pipe is kept.
  int Stop(int signal, double seconds = 3);
  // Sends the signal and leaves it running.
  void Send(int signal);
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;  // once it has ended
  int stdinFd_ = -1;
  int outputFd_ = -1;
  std::string output_;
};

// The simulated controller, on a free loopback port, for the life of the object.
class PlcSim {
 public:
  explicit PlcSim(const std::vector<std::string>& options = {});
  PlcSim(const PlcSim&) = delete;
  PlcSim& operator=(const PlcSim&) = delete;
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Sends it a signal (SIGUSR1 restarts it, SIGUSR2 loads a changed
  // program) and waits for the line that says it serves again, which starts
  // with `said`; false when none came in time.
  bool Signal(int signal, const std::string& said, double seconds = 10);

 private:
  bool Start(const std::vector<std::string>& options);
  std::unique_ptr<Background> process_;
  int port_ = 0;
};

// The simulated controller serving its Web API over HTTPS as well, on free
// loopback ports, for the life of the object. Its log names each connection
// and each POST's methods.
class WebPlcSim {
 public:
  explicit WebPlcSim(const std::vector<std::string>& options = {});
  ~WebPlcSim();
  WebPlcSim(const WebPlcSim&) = delete;
  WebPlcSim& operator=(const WebPlcSim&) = delete;
  bool started() const { return webPort_ != 0; }
  int webPort() const { return webPort_; }
  // "AB:CD:...": the SHA-256 of its certificate, as it announced it.
  const std::string& fingerprint() const { return fingerprint_; }
  // The log so far.
  std::string Log() const;
  // The connections it accepted.
  int Connections() const;
  // The POSTs it answered; with a method, those that called it.
  int Posts(const std::string& method = "") const;
  // As PlcSim::Signal: SIGUSR1 restarts the CPU (Api.Ping's id changes).
  bool Signal(int signal, const std::string& said, double seconds = 10);

 private:
  std::unique_ptr<Background> process_;
  std::string logPath_;
  int webPort_ = 0;
  std::string fingerprint_;
};

// A profile text with CR LF line ends.
std::string Profile(const std::string& address, const std::string& family, const std::string& extraLines = "");

// The lines of a text in which every line ends with CR LF; a line end
// without CR, or a last line without end, is reported as a test failure.
std::vector<std::string> CrLfLines(const std::string& text);

// Replaces each "<Value>n</Value>" number by "#" and collects the numbers;
// with `before`, only the numbers that follow that text.
std::string MaskValues(const std::string& document, std::vector<long>& values, const std::string& before = "<Value>");

// A channel of the Xml document as the probe writes it, with these tags (each
// line ending in CR LF) between its unit and its value.
std::string XmlResult(const std::string& name, const std::string& unit, const std::string& value,
                      const std::string& tags = "");

}  // namespace e2e
