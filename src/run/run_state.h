// The run-wide state of one probe run, and the seams to the host it runs on.
// Every procedure of the probe takes the Run by reference; a test builds one
// with captured output, recorded pauses and a fixed time of day.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plc/network/https_connection.h"
#include "text/secret.h"
#include "plc/request_context.h"
#include "plc/s7/s7_client.h"
#include "report/flavour.h"
#include "report/output_sink.h"
#include "report/range.h"
#include "report/scan_result.h"
#include "report/trace_log.h"
#include "run/controller_family.h"
#include "run/health_words.h"
#include "run/host.h"
#include "run/value_line.h"
#include "text/date_time.h"
#include "text/text.h"

namespace quelbar {

// The run's time when the profile sets none: above the longest orderly
// sensor run with the default requests (about 25 s against a controller that
// lets every step time out), below the 60 s after which monitors commonly
// kill a sensor.
inline constexpr int kDefaultDeadlineSeconds = 30;
inline constexpr int kMaxDeadlineSeconds = 600;

struct ProfileSettings {
  std::string IpAddress;
  std::string RackText;
  std::string SlotText;
  std::string PlcFamily;
  ControllerFamily Family = ControllerFamily::Unknown;  // PlcFamily, parsed once
  std::string LocalTsap;
  std::string RemoteTsap;
  std::uint16_t ConnectionType = 0;
  std::string ProfileName;
  std::string Description;
  std::int32_t Rack = 0;
  std::int32_t Slot = 0;
  // SPS-Timeout: the run's time in whole seconds; the text as the profile gives it.
  std::string TimeoutText;
  int DeadlineSeconds = kDefaultDeadlineSeconds;
  // SPS-Warn... and SPS-Crit...: ranges over "Pdu Response-Time" in ms.
  std::string WarnText;
  std::string CritText;
  std::optional<Range> ResponseWarning;
  std::optional<Range> ResponseCritical;
  // SPS-Value..: every line's text after the key, in file order, and the
  // values of the lines that are good.
  std::vector<std::string> ValueLines;
  std::vector<ValueDefinition> Values;
  // SPS-Health.: the health items each scan reads.
  std::string HealthText;
  HealthChoice Health;
  // SPS-Window.: how far back Restarts and Changes count, by the CPU's clock
  // ("24h", "30m", "90s", "2d" or plain seconds); a day unless given.
  std::string WindowText;
  std::int64_t WindowSeconds = 86400;
  // SPS-Switch.: and SPS-Protect: "WARN[;CRIT]", ranges on "Mode Selector"
  // and "Protection Level" (none unless given): "@2:2" warns on RUN-P.
  std::string SelectorLimitsText;
  std::string ProtectionLimitsText;
  std::optional<Range> SelectorWarning, SelectorCritical, ProtectionWarning, ProtectionCritical;
  // SPS-Lookups: On gives the PRTG document the channel settings PRTG takes
  // when it creates a channel beyond the limits: value lookups on "CPU Run",
  // "CPU Mode" and plain BOOL values, limit messages on process values.
  std::string LookupsText;
  bool PrtgLookups = false;
  // SPS-WebApi.: "https" or "https:PORT" makes the run speak the controller's
  // Web API (JSON-RPC over HTTPS) in place of the S7 protocol.
  std::string WebApiText;
  bool WebApi = false;
  std::uint16_t WebApiPort = 443;
  // SPS-User...: the Web API user; none: the calls go without a login.
  std::string WebUser;
  // SPS-Passwd.: the user's password, or SPS-PwdFile: a file holding it that
  // only the probe's user may read, or SPS-PwdEnv.: the environment variable
  // holding it (as monitors hand secrets to their checks). The password is
  // never traced, shown or rendered.
  Secret WebPassword;
  std::string WebPasswordFile;
  std::string WebPasswordEnv;
  // Why the profile file must not hold a password: others may read it, or
  // it belongs to another user. Empty where it is private.
  std::string ProfileOpenToOthers;
  // SPS-CertPin: SHA-256 fingerprints of the controller's certificate or its
  // CA, or Any; SPS-CA-File: a CA the certificate must chain to.
  std::string CertPinText;
  std::string CaFileText;
  net::TrustSettings Trust;
  // SPS-KeepDir: (first named SPS-State..:) the folder where the session's
  // token and the CPU's identifications are kept between scans, or Off to
  // log in and out in every scan.
  std::string StateFolderText;
  std::string StateFolder;  // empty: no token is kept
  // What is wrong with the profile's optional keys; each is reported in the
  // run's output, and the rest of the profile works.
  std::vector<std::string> Problems;
  // Things the person setting up a sensor should know: lines that look like
  // misspelt keys, a rack or slot that no controller has, an unknown type.
  // Only the check run and the plugin form show them; the documents stay
  // as they are.
  std::vector<std::string> Hints;

  bool IsLogo() const { return Family == ControllerFamily::Logo; }
  // True when the profile uses any key beyond the nine that name the
  // controller: its documents then also count and name the run's failures.
  bool UsesNewerKeys() const;
};

// Thrown when the run's time is spent, to end the run's requests at once;
// the roads catch it (UntilDeadline), disconnect and close their output.
struct DeadlineReached {};

// Runs a road's requests: a reached deadline, in the run's output already
// (Run::TimeSpent), ends them there, and the road goes on to its ending: the
// connection or session still ends, and so does the output. True when the
// requests ran to their end.
template <typename Requests>
bool UntilDeadline(Requests&& requests) {
  try {
    requests();
    return true;
  } catch (const DeadlineReached&) {
    return false;
  }
}

// The pause before the run's end, never beyond the run's deadline.
inline constexpr int kClosingPauseMs = 1000;

struct Run : RequestContext {
  explicit Run(Host& host) : host(host), startMs(host.MonotonicMs()) {}

  Host& host;
  std::int64_t startMs;  // the run's time counts from here
  std::string parameterString;
  std::string baseDirectory;
  std::string profilePath;
  // The run is set up by options (run/command_line.h) rather than a profile.
  bool fromOptions = false;
  // The trace file that the command line names (--trace); when set, the run
  // traces there in place of Profiler.Trc, as if Profiler.Prf were given.
  std::string traceFile;
  ProfileSettings profile;
  OutputFlavour flavour = OutputFlavour::Xml;
  double plcClock = 0;  // the controller clock; 0 until a read succeeds
  TraceLog trace;
  std::unique_ptr<TS7Client> client;
  // The Web API road's connection: the host's HTTPS unless a test put its own here.
  std::unique_ptr<net::HttpsConnection> https;

  // Keyword test on run.parameterString: plain, case-sensitive substring search.
  bool Has(std::string_view keyword) const { return Contains(parameterString, keyword); }
  bool CheckMode() const { return Has("/Check"); }
  bool Profiling() const { return Has("Profiler.Prf") || !traceFile.empty(); }

  // The record of this run, in the output form of the run: the check run's
  // lines or the result document in the installation's flavour. Made when
  // first asked for, so the flavour and run.parameterString must be set by then.
  ScanResult& Output();
  // A new record for a run that starts now, with the flavour and the
  // parameterString as they are set.
  void StartOutput();

  // RequestContext, for the requests of the controller.
  void Trace(std::string_view line) override;
  void Pause(int milliseconds) override { host.Pause(milliseconds); }
  std::int64_t RemainingMs() override;
  std::int64_t MonotonicMs() override { return host.MonotonicMs(); }
  // Reports the run's deadline as a failure and throws DeadlineReached: the
  // one place where a request stopped by the run's time ends the run.
  [[noreturn]] void TimeSpent() override;
  // A pause of at most the given time that ends no later than the deadline.
  void PauseWithinDeadline(int milliseconds);

 private:
  std::unique_ptr<ScanResult> output_;
};

}  // namespace quelbar
