// The Web API road end to end: the built probe against plcsim's Web API over
// HTTPS on loopback, in every output form and in "/Check"; certificates
// enforced; the session kept between scans in an owner-only file and logged
// out where it cannot be kept; the password and the token in no output or
// trace; refused logins, old firmware, a stopped CPU and a slow server. The
// Windows program keeps its files encrypted for its account and judges a
// password file by its access list, which Wine derives from the file's mode.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/temp_dir.h"
#include "common/xml_check.h"
#include "e2e/e2e_support.h"

using e2e::ProcessResult;
using e2e::RunProbe;
using e2e::WebPlcSim;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

constexpr const char* kPassword = "Pa55-w0rd;Quelbar";

// The anonymous user may read; the tests with a user log in.
const std::vector<std::string> kTags = {"--webapi-anonymous", "read_diagnostics,read_value", "--tag", "\"Tank\".Level=57.5", "--tag", "\"Pump\".Running=true",
                                        "--cycle", "3,12", "--load", "21,4"};

std::string WebProfile(const WebPlcSim& sim, const std::string& extra = "") {
  return "IP-Addr....: 127.0.0.1\r\nSPS-Type...: S7-1500\r\nSPS-WebApi.: https:" + std::to_string(sim.webPort()) +
         "\r\nSPS-CertPin: " + sim.fingerprint() + "\r\nDescription: Press 9\r\n" + extra;
}

const std::string kHealthAndValues =
    "SPS-Health.: All, Mode\r\n"
    "SPS-Value..: \"Tank\".Level; REAL; Tank Level; %; 10:90\r\n"
    "SPS-Value..: \"Pump\".Running; BOOL; Pump Running\r\n";

// The one file of a folder.
std::string OnlyFile(const std::string& folder) {
  std::string name;
  if (DIR* listing = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] != '.') name = folder + "/" + entry->d_name;
    }
    ::closedir(listing);
  }
  return name;
}

ProcessResult Scan(const TempDir& dir, const std::string& form, std::vector<std::string> arguments = {"web.prf"},
                   double timeoutSeconds = 60) {
  return RunProbe(dir.path(), arguments, {{"QUELBAR_OUTPUT", form}, {"HOME", dir.path()}, {"XDG_STATE_HOME", ""}},
                  timeoutSeconds);
}

// A caution of web.prf's scan (of "Press 9", which is OK) in every form where
// its reader looks, the verdict unchanged: PRTG's message (and the script
// monitors' closing line), Json's notes, the plugin's long output, a comment
// to Prometheus, a line of /Check. The number of scans made.
int ExpectToldInEveryForm(const TempDir& dir, const std::string& note) {
  const std::vector<std::pair<const char*, std::string>> shown = {
      {"Xml", "<Text>(SPS) Press 9: " + note + "</Text>\r\n"},
      {"Statistic", "\r\n# (SPS) Press 9: " + note + "\r\n"},
      {"ConText", "\r\n# (SPS) Press 9: " + note + "\r\n"},
      {"Json", "\"notes\":[\"" + note + "\"]"},
      {"Nagios", e2e::PluginLineEnd() + note + e2e::PluginLineEnd()},
      {"Prometheus", "# Note: " + note + "\n# HELP "}};
  for (const auto& [form, where] : shown) {
    SCOPED_TRACE(form);
    const ProcessResult run = Scan(dir, form);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(where), std::string::npos) << run.out;
    if (std::string(form) == "Nagios") {
      EXPECT_EQ(run.out.rfind("S7 OK - Press 9: ", 0), 0u) << run.out;
    }
  }
  const ProcessResult check = Scan(dir, "Xml", {"web.prf", "/Check"});
  const std::size_t line = check.out.find("* " + note + "\r\n");
  EXPECT_TRUE(line != std::string::npos && (line == 0 || check.out[line - 1] == '\n')) << "a line of its own\n"
                                                                                        << check.out;
  return static_cast<int>(shown.size()) + 1;
}

TEST(WebApiEndToEnd, EveryFormCarriesTheRoadsChannels) {
  WebPlcSim sim(kTags);
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.Write("web.prf", WebProfile(sim, kHealthAndValues));

  const ProcessResult xml = Scan(dir, "Xml");
  EXPECT_EQ(xml.exitCode, 0) << xml.err;
  EXPECT_TRUE(testing_support::WellFormedXml(xml.out)) << xml.out;
  for (const char* name : {"Https Connection-Time", "WebApi Request-Time", "WebApi Response-Time", "CPU Run",
                           "CPU Mode", "Cycle Time", "Cycle Time Max", "CPU Load", "Communication Load",
                           "Fault LEDs", "Diagnostic Events", "Tank Level", "Pump Running", "Failures"}) {
    EXPECT_NE(xml.out.find("<Channel>" + std::string(name) + "</Channel>"), std::string::npos) << name << "\n" << xml.out;
  }
  EXPECT_EQ(xml.out.find("WebApi Login-Time"), std::string::npos) << "no user, no login";
  EXPECT_NE(xml.out.find(e2e::XmlResult("CPU Load", "%", "21")), std::string::npos) << xml.out;
  EXPECT_NE(xml.out.find("<Text>(SPS) Press 9: System Informations / Responses</Text>"), std::string::npos) << xml.out;
  e2e::CrLfLines(xml.out);

  const ProcessResult statistic = Scan(dir, "Statistic");
  EXPECT_NE(statistic.out.find("Tank Level"), std::string::npos) << statistic.out;
  e2e::CrLfLines(statistic.out);

  const ProcessResult plugin = Scan(dir, "Nagios");  // read back by Monitoring::Plugin
  EXPECT_EQ(plugin.exitCode, 0) << plugin.out;
  EXPECT_EQ(plugin.out.rfind("S7 OK - ", 0), 0u) << plugin.out;
  EXPECT_NE(plugin.out.find("'Tank Level'=57.5%;10:90"), std::string::npos) << plugin.out;

  const ProcessResult prometheus = Scan(dir, "Prometheus");
  EXPECT_NE(prometheus.out.find("quelbar_up{controller=\"Press 9\"} 1"), std::string::npos) << prometheus.out;
  EXPECT_NE(prometheus.out.find("quelbar_health{controller=\"Press 9\",channel=\"CPU Load\"} 21"), std::string::npos)
      << prometheus.out;

  const ProcessResult json = Scan(dir, "Json");
  const nlohmann::json document = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(document.is_object()) << json.out;
  EXPECT_EQ(document["state"], "OK") << json.out;
  EXPECT_EQ(sim.Connections(), 5) << sim.Log();
  // One POST a scan, and one more in the first, which learns the CPU's
  // hardware id for its LEDs and keeps it in the default state folder.
  EXPECT_EQ(sim.Posts(), 6) << sim.Log();
}

TEST(WebApiEndToEnd, CheckNamesTheApiTheControllerAndTheFingerprint) {
  WebPlcSim sim(kTags);
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.Write("web.prf", WebProfile(sim, kHealthAndValues + "SPS-Value..: \"Ghost\".Tag; INT; Ghost\r\n"));
  const ProcessResult check = Scan(dir, "Xml", {"web.prf", "/Check"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  for (const std::string& line :
       {std::string("* WebApi Version:  "), std::string("* WebApi Methods:  "),
        std::string("* WebApi Rights:  "), std::string("* WebApi User:  anonymous, no login"),
        std::string("* SPS-State............:  RUN"), std::string("* SPS CPU Type:  "),
        std::string("* SPS Order Code...:  6ES7"), std::string("* SPS Version.........:  V"),
        std::string("* Health State.........:  RUN"), std::string("* Value Tank Level:  \"Tank\".Level REAL = 57.5 %"),
        std::string("* Value Ghost:  \"Ghost\".Tag INT failed (error 200"),
        "* Https Certificate:  SHA-256 " + sim.fingerprint() + "; pinned"}) {
    EXPECT_NE(check.out.find(line), std::string::npos) << line << "\n" << check.out;
  }
}

TEST(WebApiEndToEnd, AnUntrustedCertificateIsNamedWithTheLineThatPinsIt) {
  WebPlcSim sim;
  ASSERT_TRUE(sim.started());
  TempDir dir;
  const std::string unpinned = "IP-Addr....: 127.0.0.1\r\nSPS-WebApi.: https:" + std::to_string(sim.webPort()) +
                               "\r\nDescription: Press 9\r\nSPS-Health.: State\r\n";
  const std::string wrongPin = unpinned + "SPS-CertPin: " + std::string(64, 'a') + "\r\n";
  for (const std::string& profile : {unpinned, wrongPin}) {
    dir.Write("web.prf", profile);
    const ProcessResult plugin = Scan(dir, "Nagios");
    EXPECT_EQ(plugin.exitCode, 2) << plugin.out;
    // A certificate other than the pinned one is not offered for pinning: it may be an impostor's.
    EXPECT_NE(plugin.out.find(profile == unpinned ? "SPS-CertPin: " + sim.fingerprint()
                                                  : "the certificate changed since it was pinned"),
              std::string::npos)
        << plugin.out;
    EXPECT_NE(plugin.out.find(sim.fingerprint()), std::string::npos) << plugin.out;
    const ProcessResult check = Scan(dir, "Xml", {"web.prf", "/Check"});
    EXPECT_NE(check.out.find("* Https Certificate:  SHA-256 " + sim.fingerprint() + "; not trusted"), std::string::npos)
        << check.out;
  }
  EXPECT_EQ(sim.Posts(), 0) << "no request leaves before the certificate is trusted\n" << sim.Log();
}

// The pin of the certificate's key, as "/Check" names it, trusts the CPU;
// "Any" trusts it too, and every form says that nothing was checked.
TEST(WebApiEndToEnd, TheKeyPinThatCheckNamesTrustsTheCpuAndAnyIsNotedAsUnchecked) {
  WebPlcSim sim(kTags);
  ASSERT_TRUE(sim.started());
  TempDir dir;
  const auto profileWith = [&sim](const std::string& pin) {
    return "IP-Addr....: 127.0.0.1\r\nSPS-Type...: S7-1500\r\nSPS-WebApi.: https:" + std::to_string(sim.webPort()) +
           "\r\nSPS-CertPin: " + pin + "\r\nDescription: Press 9\r\nSPS-Health.: State\r\n";
  };
  dir.Write("web.prf", profileWith(sim.fingerprint()));
  const ProcessResult check = Scan(dir, "Xml", {"web.prf", "/Check"});
  const std::string line = "* Https Key Pin:  SPS-CertPin: ";
  const std::size_t at = check.out.find(line);
  ASSERT_NE(at, std::string::npos) << check.out;
  const std::string keyPin = check.out.substr(at + line.size(), check.out.find('\r', at) - at - line.size());
  ASSERT_EQ(keyPin.substr(0, 5), "spki:") << keyPin;
  EXPECT_NE(keyPin.substr(5), sim.fingerprint());

  dir.Write("web.prf", profileWith(keyPin));
  const ProcessResult pinned = Scan(dir, "Nagios");
  EXPECT_EQ(pinned.exitCode, 0) << pinned.out;
  EXPECT_EQ(pinned.out.find("not checked"), std::string::npos) << pinned.out;

  dir.Write("web.prf", profileWith("Any"));
  ExpectToldInEveryForm(dir, "certificate not checked (SPS-CertPin: Any)");
}

// A CA file that is not there is named as what it is, not as a pin that failed.
TEST(WebApiEndToEnd, AMissingCaFileIsNamedAsSuch) {
  WebPlcSim sim(kTags);
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.Write("web.prf", "IP-Addr....: 127.0.0.1\r\nSPS-Type...: S7-1500\r\nSPS-WebApi.: https:" +
                           std::to_string(sim.webPort()) + "\r\nSPS-CA-File: " + dir.File("missing-ca.pem") +
                           "\r\nDescription: Press 9\r\nSPS-Health.: State\r\n");
  const ProcessResult plugin = Scan(dir, "Nagios");
  EXPECT_EQ(plugin.exitCode, 2) << plugin.out;
  EXPECT_NE(plugin.out.find("the CA file " + dir.File("missing-ca.pem") + " cannot be read (No such file or directory)"),
            std::string::npos)
      << plugin.out;
  EXPECT_EQ(plugin.out.find("SPS-CertPin"), std::string::npos) << plugin.out;
  EXPECT_EQ(sim.Posts(), 0) << sim.Log();
}

TEST(WebApiEndToEnd, TheSessionIsKeptBetweenScansAndRenewedWhenRefused) {
  WebPlcSim sim({"--webapi-user", std::string("monitor:") + kPassword});
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.Write("pw.txt", std::string(kPassword) + "\n");
  ::chmod((dir.path() + "/pw.txt").c_str(), 0600);
  dir.Write("web.prf", WebProfile(sim, "SPS-Health.: State\r\nSPS-User...: monitor\r\nSPS-PwdFile: " + dir.path() +
                                           "/pw.txt\r\nSPS-State..: " + dir.path() + "/state\r\n"));
  for (int scan = 0; scan < 3; ++scan) {
    const ProcessResult plugin = Scan(dir, "Nagios");
    EXPECT_EQ(plugin.exitCode, 0) << plugin.out;
  }
  EXPECT_EQ(sim.Posts("Api.Login"), 1) << sim.Log();
  EXPECT_EQ(sim.Posts(), 4) << "a login and three bulk requests\n" << sim.Log();
  EXPECT_EQ(sim.Posts("Api.Logout"), 0) << sim.Log();
  // Wine gives the Windows program's folder a mode of its own: Windows
  // judges it by its access list, which no POSIX mode shows.
  struct stat folder {};
  ASSERT_EQ(::stat((dir.path() + "/state").c_str(), &folder), 0);
  if (!e2e::WindowsProgram()) {
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
  }

  // A session file that cannot be used is no session: the next scan logs in
  // once more, keeps a good one in its place, and the scan after it uses it.
  const std::string kept = OnlyFile(dir.path() + "/state");
  const std::string name = "state/" + kept.substr(kept.rfind('/') + 1);
  std::string damaged = ReadFile(kept);
  ASSERT_GT(damaged.size(), 20u);
  // In the token, or in the encrypted bytes (Wine's decryption checks
  // those, not every field of the header before them).
  damaged[damaged.size() * 3 / 4] ^= 0x5A;
  const struct {
    const char* what;
    std::string content;
    bool plainTextOnly;  // the Windows program's files are encrypted: it cannot be written there
  } kCases[] = {
      // A token the controller no longer knows (it ended the session) is refused.
      {"a token the controller refuses", "{\"token\":\"" + std::string(28, 'A') + "\"}\n", true},
      {"a byte changed", damaged, false},
      {"cut short", damaged.substr(0, damaged.size() / 3), false},
      {"empty", "", false},
  };
  int logins = 1;
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    if (test.plainTextOnly && e2e::WindowsProgram()) continue;
    dir.WritePrivate(name, test.content);
    for (int scan = 0; scan < 2; ++scan) {
      const ProcessResult plugin = Scan(dir, "Nagios");
      EXPECT_EQ(plugin.exitCode, 0) << plugin.out << plugin.err;
    }
    EXPECT_EQ(sim.Posts("Api.Login"), ++logins) << sim.Log();
    EXPECT_NE(ReadFile(kept), test.content);
  }
  EXPECT_EQ(sim.Posts("Api.Logout"), 0) << sim.Log();
}

// Two scans of one sensor at once keep one session between them: whichever
// logged in and found another's session kept ends its own, so every login
// but the kept one is followed by a logout, and the next scan logs in no more.
TEST(WebApiEndToEnd, TwoScansAtOnceKeepOneSession) {
  WebPlcSim sim({"--webapi-user", std::string("monitor:") + kPassword});
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.WritePrivate("web.prf", WebProfile(sim, "SPS-Health.: State\r\nSPS-User...: monitor\r\nSPS-Passwd.: " +
                                                  std::string(kPassword) + "\r\nSPS-State..: " + dir.File("state") +
                                                  "\r\n"));
  ProcessResult results[2];
  std::thread other([&dir, &results] { results[1] = Scan(dir, "Nagios"); });
  results[0] = Scan(dir, "Nagios");
  other.join();
  for (const ProcessResult& result : results) EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const int logins = sim.Posts("Api.Login");
  EXPECT_GE(logins, 1) << sim.Log();
  EXPECT_EQ(sim.Posts("Api.Logout"), logins - 1) << sim.Log();
  EXPECT_EQ(Scan(dir, "Nagios").exitCode, 0);
  EXPECT_EQ(sim.Posts("Api.Login"), logins) << "the kept session serves the next scan\n" << sim.Log();
}

TEST(WebApiEndToEnd, WithoutAStateFolderEachScanLogsInAndOut) {
  WebPlcSim sim({"--webapi-user", std::string("monitor:") + kPassword});
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.WritePrivate("web.prf", WebProfile(sim, "SPS-Health.: State\r\nSPS-User...: monitor\r\nSPS-Passwd.: " +
                                           std::string(kPassword) + "\r\nSPS-State..: Off\r\n"));
  for (int scan = 0; scan < 2; ++scan) EXPECT_EQ(Scan(dir, "Xml").exitCode, 0);
  EXPECT_EQ(sim.Posts("Api.Login"), 2) << sim.Log();
  EXPECT_EQ(sim.Posts("Api.Logout"), 2) << sim.Log();
  EXPECT_EQ(sim.Connections(), 2) << sim.Log();
}

// Each scan then logs in and out, an event in the CPU's buffer each time:
// every form says so where its reader looks, and the verdict stays.
TEST(WebApiEndToEnd, ASessionThatCannotBeKeptIsToldInEveryForm) {
  if (e2e::WindowsProgram()) GTEST_SKIP() << "the Windows program judges no folder by its mode: its kept files are encrypted for its account";
  WebPlcSim sim({"--webapi-user", std::string("monitor:") + kPassword});
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.WritePrivate("pw.txt", std::string(kPassword) + "\n");
  const std::string state = dir.File("state");
  dir.Write("web.prf", WebProfile(sim, "SPS-Health.: State\r\nSPS-User...: monitor\r\nSPS-PwdFile: " +
                                           dir.File("pw.txt") + "\r\nSPS-State..: " + state + "\r\n"));
  ASSERT_EQ(::mkdir(state.c_str(), 0755), 0);
  int scans = 0;
  {
    SCOPED_TRACE("a folder others may read");
    scans = ExpectToldInEveryForm(dir, "Web API session not kept between scans: " + state +
                                           " can be read or written by others (chmod 700 " + state + ")");
  }
  EXPECT_EQ(sim.Posts("Api.Login"), scans) << "each scan logs in\n" << sim.Log();
  EXPECT_EQ(sim.Posts("Api.Logout"), scans) << sim.Log();

  // A folder in the session file's place: the scan reads nothing, logs in,
  // and cannot write what it would keep.
  ASSERT_EQ(::chmod(state.c_str(), 0700), 0);
  ASSERT_EQ(Scan(dir, "Nagios").exitCode, 0);
  const std::string kept = OnlyFile(state);
  ASSERT_NE(kept, "");
  ASSERT_EQ(::unlink(kept.c_str()), 0);
  ASSERT_EQ(::mkdir(kept.c_str(), 0700), 0);
  dir.Write("state/" + kept.substr(kept.rfind('/') + 1) + "/in", "");
  SCOPED_TRACE("a session that cannot be written");
  ExpectToldInEveryForm(dir, "Web API session not kept between scans: cannot write " + kept + ": Is a directory");

  // A certificate taken unchecked is handed no kept token: its own caution
  // comes first, then the session's.
  dir.Write("web.prf", "IP-Addr....: 127.0.0.1\r\nSPS-Type...: S7-1500\r\nSPS-WebApi.: https:" +
                           std::to_string(sim.webPort()) + "\r\nSPS-CertPin: Any\r\nDescription: Press 9\r\n" +
                           "SPS-Health.: State\r\nSPS-User...: monitor\r\nSPS-PwdFile: " + dir.File("pw.txt") +
                           "\r\nSPS-State..: " + state + "\r\n");
  const std::string unchecked = "Web API session not kept between scans: not for a certificate taken unchecked "
                                "(SPS-CertPin: Any)";
  const ProcessResult any = Scan(dir, "Nagios");
  EXPECT_EQ(any.exitCode, 0) << any.out;
  EXPECT_NE(any.out.find("\ncertificate not checked (SPS-CertPin: Any)\n" + unchecked + "\n"), std::string::npos)
      << any.out;
  EXPECT_NE(Scan(dir, "Json").out.find("\"notes\":[\"certificate not checked (SPS-CertPin: Any)\",\"" + unchecked +
                                       "\"]"),
            std::string::npos);

  // Without a user only the CPU's ids were to be kept: no caution then.
  dir.Write("web.prf", WebProfile(sim, "SPS-State..: " + state + "\r\n"));
  ASSERT_EQ(::chmod(state.c_str(), 0755), 0);
  const ProcessResult anonymous = Scan(dir, "Nagios");
  EXPECT_EQ(anonymous.exitCode, 0) << anonymous.out;
  EXPECT_EQ(anonymous.out.find("not kept"), std::string::npos) << anonymous.out;
}

TEST(WebApiEndToEnd, ThePasswordAndTheTokenAppearInNoOutputAndNoTrace) {
  std::vector<std::string> options = kTags;
  options.insert(options.end(), {"--webapi-user", std::string("monitor:") + kPassword});
  WebPlcSim sim(options);
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.WritePrivate("web.prf", WebProfile(sim, kHealthAndValues + "SPS-User...: monitor\r\nSPS-Passwd.: " +
                                           std::string(kPassword) + "\r\nSPS-State..: " + dir.path() + "/state\r\n"));
  std::string everything;
  for (const char* form : {"Xml", "Statistic", "ConText", "Nagios", "Prometheus", "Json"}) {
    const ProcessResult run = Scan(dir, form, {"--trace", "run.trc", "-P", "web.prf"});
    everything += run.out + run.err + ReadFile(dir.path() + "/run.trc");
    const ProcessResult check = Scan(dir, form, {"--trace", "check.trc", "-P", "web.prf", "/Check"});
    everything += check.out + check.err + ReadFile(dir.path() + "/check.trc");
  }
  // A wrong password too: its failure names the user, never the password.
  dir.WritePrivate("bad.prf", WebProfile(sim, "SPS-User...: monitor\r\nSPS-Passwd.: " + std::string(kPassword) +
                                           "x\r\nSPS-State..: Off\r\n"));
  const ProcessResult refused = Scan(dir, "Nagios", {"bad.prf"});
  EXPECT_EQ(refused.exitCode, 2) << refused.out;
  everything += refused.out + refused.err;

  EXPECT_NE(everything.find("WebApi"), std::string::npos);
  EXPECT_EQ(everything.find(kPassword), std::string::npos);
  const std::string file = ReadFile(OnlyFile(dir.path() + "/state"));
  const nlohmann::json kept = nlohmann::json::parse(file, nullptr, false);
  // The Windows program's file is encrypted for its account: no text of it
  // can be read here (KeptWebSession shows it holds no token bytes).
  if (e2e::WindowsProgram()) {
    EXPECT_TRUE(kept.is_discarded()) << file;
    EXPECT_EQ(file.find("token"), std::string::npos) << file;
    return;
  }
  ASSERT_TRUE(kept.is_object() && kept["token"].is_string()) << kept;
  const std::string token = kept["token"];
  ASSERT_EQ(token.size(), 28u);
  EXPECT_EQ(everything.find(token), std::string::npos);
}

TEST(WebApiEndToEnd, RefusedLoginsAreCriticalAndNotRetried) {
  struct Case {
    std::string option;
    std::string said;
  };
  for (const Case& c : {Case{"--webapi-login-fails", "WebApi Login: login failed for the user monitor (error 100"},
                        Case{"--webapi-no-resources", "WebApi Login: no resources: the controller's session limit is reached (error 4"}}) {
    WebPlcSim sim({c.option, "--webapi-user", "monitor:pw"});
    ASSERT_TRUE(sim.started());
    TempDir dir;
    dir.WritePrivate("web.prf", WebProfile(sim, "SPS-Health.: State\r\nSPS-User...: monitor\r\nSPS-Passwd.: pw\r\n"));
    const ProcessResult plugin = Scan(dir, "Nagios");
    EXPECT_EQ(plugin.exitCode, 2) << plugin.out;
    EXPECT_NE(plugin.out.find(c.said), std::string::npos) << plugin.out;
    EXPECT_EQ(sim.Posts(), 1) << sim.Log();
  }
}

TEST(WebApiEndToEnd, OldFirmwareGivesWhatItHasAndAStoppedCpuIsCritical) {
  WebPlcSim old({"--webapi-firmware", "2.9", "--webapi-anonymous", "read_diagnostics"});
  ASSERT_TRUE(old.started());
  TempDir dir;
  dir.Write("web.prf", WebProfile(old, "SPS-Health.: All\r\n"));
  const ProcessResult plugin = Scan(dir, "Nagios");
  EXPECT_EQ(plugin.exitCode, 0) << plugin.out;
  EXPECT_NE(plugin.out.find("'CPU Run'=1"), std::string::npos) << plugin.out;
  EXPECT_EQ(plugin.out.find("Cycle Time"), std::string::npos) << plugin.out;
  const ProcessResult check = Scan(dir, "Xml", {"web.prf", "/Check"});
  EXPECT_NE(check.out.find("* Health Cycle.........:  not offered (not in this firmware's Web API)"), std::string::npos)
      << check.out;

  WebPlcSim stopped({"--mode", "STOP", "--webapi-anonymous", "read_diagnostics"});
  ASSERT_TRUE(stopped.started());
  dir.Write("web.prf", WebProfile(stopped, "SPS-Health.: State\r\n"));
  const ProcessResult stop = Scan(dir, "Nagios");
  EXPECT_EQ(stop.exitCode, 2) << stop.out;
  EXPECT_NE(stop.out.find("CPU not in RUN (STOP)"), std::string::npos) << stop.out;
}

// The server answers after 20 s; the test waits for the probe no longer than
// that, so a probe that waited for the answer instead of its deadline is caught.
TEST(WebApiEndToEnd, ASlowServerEndsByTheDeadline) {
  WebPlcSim sim({"--webapi-delay", "20000"});
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.Write("web.prf", WebProfile(sim, "SPS-Health.: State\r\nSPS-Timeout: 2\r\n"));
  const ProcessResult plugin = Scan(dir, "Nagios", {"web.prf"}, 19);
  EXPECT_FALSE(plugin.timedOut);
  EXPECT_EQ(plugin.exitCode, 2) << plugin.out;
  EXPECT_NE(plugin.out.find("run deadline of 2 s reached"), std::string::npos) << plugin.out;
}

TEST(WebApiEndToEnd, APasswordFileOthersCanReadIsRefused) {
  WebPlcSim sim({"--webapi-user", "monitor:pw"});
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.Write("pw.txt", "pw\n");
  ::chmod((dir.path() + "/pw.txt").c_str(), 0644);
  dir.Write("web.prf", WebProfile(sim, "SPS-User...: monitor\r\nSPS-PwdFile: " + dir.path() + "/pw.txt\r\n"));
  const ProcessResult plugin = Scan(dir, "Nagios");
  EXPECT_EQ(plugin.exitCode, 2) << plugin.out;
  EXPECT_NE(plugin.out.find(e2e::WindowsProgram() ? "pw.txt can be read by others (Everyone; let only its owner, SYSTEM "
                                                    : "chmod 600"),
            std::string::npos)
      << plugin.out;
  EXPECT_EQ(sim.Posts(), 0) << sim.Log();
}

// The kept session belongs to the trust that admitted the server: a scan
// with other pins never reads it, and one that takes any certificate keeps
// no session at all (it logs in and out).
TEST(WebApiEndToEnd, TheKeptSessionBelongsToTheTrustAndAnyKeepsNone) {
  WebPlcSim sim({"--webapi-user", std::string("monitor:") + kPassword});
  ASSERT_TRUE(sim.started());
  TempDir dir;
  const std::string user = "SPS-Health.: State\r\nSPS-User...: monitor\r\nSPS-Passwd.: " + std::string(kPassword) +
                           "\r\nSPS-State..: " + dir.path() + "/state\r\n";
  dir.WritePrivate("web.prf", WebProfile(sim, user));
  EXPECT_EQ(Scan(dir, "Nagios").exitCode, 0);
  const std::string kept = OnlyFile(dir.path() + "/state");
  ASSERT_NE(kept, "");
  const std::string token = ReadFile(kept);

  // Pinned twice (the same certificate): other trust settings, another session.
  dir.WritePrivate("web.prf", WebProfile(sim, user + "SPS-CertPin: " + sim.fingerprint() + " " + std::string(64, 'b') + "\r\n"));
  EXPECT_EQ(Scan(dir, "Nagios").exitCode, 0);
  EXPECT_EQ(sim.Posts("Api.Login"), 2) << sim.Log();

  std::string any = WebProfile(sim, user);
  any.replace(any.find("SPS-CertPin: ") + 13, sim.fingerprint().size(), "Any");
  dir.WritePrivate("any.prf", any);
  for (int scan = 0; scan < 2; ++scan) {
    const ProcessResult plugin = Scan(dir, "Nagios", {"any.prf"});
    EXPECT_EQ(plugin.exitCode == 0 || plugin.exitCode == 1, true) << plugin.out;
  }
  EXPECT_EQ(sim.Posts("Api.Login"), 4) << "each scan taking any certificate logs in\n" << sim.Log();
  EXPECT_EQ(sim.Posts("Api.Logout"), 2) << "and out\n" << sim.Log();
  EXPECT_EQ(ReadFile(kept), token) << "the kept session is left as it was";
}

// The password from an environment variable (PRTG's placeholders, Icinga's
// env): a secret like the file's, in no output.
TEST(WebApiEndToEnd, ThePasswordComesFromAnEnvironmentVariable) {
  WebPlcSim sim({"--webapi-user", std::string("monitor:") + kPassword});
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.Write("web.prf", WebProfile(sim, "SPS-Health.: State\r\nSPS-User...: monitor\r\nSPS-PwdEnv.: prtg_linuxpassword\r\n"
                                       "SPS-State..: Off\r\n"));
  const ProcessResult plugin = RunProbe(dir.path(), {"web.prf"},
                                        {{"QUELBAR_OUTPUT", "Nagios"}, {"HOME", dir.path()}, {"prtg_linuxpassword", kPassword}});
  EXPECT_EQ(plugin.exitCode, 0) << plugin.out;
  EXPECT_EQ(plugin.out.find(kPassword), std::string::npos) << plugin.out;
  EXPECT_EQ(sim.Posts("Api.Login"), 1) << sim.Log();

  const ProcessResult options = RunProbe(
      dir.path(),
      {"-H", "127.0.0.1", "--webapi", "https:" + std::to_string(sim.webPort()), "--cert-pin", sim.fingerprint(),
       "--user", "monitor", "--password-env", "quelbar_password", "--state-dir", "Off", "--health", "State"},
      {{"HOME", dir.path()}, {"quelbar_password", kPassword}});
  EXPECT_EQ(options.exitCode, 0) << options.out;
  EXPECT_EQ(options.out.find(kPassword), std::string::npos) << options.out;
  EXPECT_EQ(sim.Posts("Api.Login"), 2) << sim.Log();
}

// No password, or one that cannot be used: no login is tried, which the
// controller would log as a failed one in every scan.
TEST(WebApiEndToEnd, WithoutAUsablePasswordNoLoginIsTried) {
  WebPlcSim sim({"--webapi-user", "monitor:pw"});
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.WritePrivate("empty.txt", "\n");
  const std::string user = "SPS-Health.: State\r\nSPS-User...: monitor\r\nSPS-State..: Off\r\n";
  const struct {
    std::string keys;
    bool readableByOthers;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string said;
  } kCases[] = {
      {"", false, {}, "WebApi Login: no password configured"},
      {"SPS-Passwd.: \r\n", false, {}, "WebApi Login: no password configured"},
      {"SPS-PwdFile: " + dir.path() + "/empty.txt\r\n", false, {},
       "WebApi Login: no password configured (the password file " + dir.path() + "/empty.txt is empty)"},
      {"SPS-PwdEnv.: QUELBAR_TEST_PW\r\n", false, {}, "WebApi Login: no password configured (the environment variable QUELBAR_TEST_PW is not set)"},
      {"SPS-PwdEnv.: QUELBAR_TEST_PW\r\n", false, {{"QUELBAR_TEST_PW", ""}},
       "WebApi Login: no password configured (the environment variable QUELBAR_TEST_PW is empty)"},
      // A profile that holds the password is a password file: others must not read it.
      {"SPS-Passwd.: pw\r\n", true, {},
       "WebApi Login: the profile's password is not used: " +
           (e2e::WindowsProgram() ? e2e::PathAsTheProbeSeesIt(dir.File("web.prf")) + " can be read by others (Everyone; "
                                  : dir.path() + "/web.prf can be read or written by others (chmod 600 ")},
  };
  for (const auto& test : kCases) {
    if (test.readableByOthers) {
      dir.Write("web.prf", WebProfile(sim, user + test.keys));
      ::chmod((dir.path() + "/web.prf").c_str(), 0644);
    } else {
      dir.WritePrivate("web.prf", WebProfile(sim, user + test.keys));
    }
    auto environment = test.environment;
    environment.insert(environment.end(), {{"QUELBAR_OUTPUT", "Nagios"}, {"HOME", dir.path()}});
    const ProcessResult plugin = RunProbe(dir.path(), {"web.prf"}, environment);
    EXPECT_EQ(plugin.exitCode, 2) << plugin.out;
    EXPECT_NE(plugin.out.find(test.said), std::string::npos) << test.said << "\n" << plugin.out;
  }
  EXPECT_EQ(sim.Posts(), 0) << sim.Log();
}

// Pipes in the places of the files a run reads fail at once, each with its
// reason: no read waits for a writer past the run's deadline.
TEST(WebApiEndToEnd, PipesInThePlacesOfFilesFailAtOnce) {
  if (e2e::WindowsProgram()) GTEST_SKIP() << "Windows has no pipes in the file system";
  WebPlcSim sim({"--webapi-user", "monitor:pw"});
  ASSERT_TRUE(sim.started());
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() + "/pipe").c_str(), 0600), 0);
  const std::string pipe = dir.path() + "/pipe";
  const std::string user = "SPS-Health.: State\r\nSPS-User...: monitor\r\nSPS-Timeout: 3\r\n";

  dir.WritePrivate("web.prf", WebProfile(sim, user + "SPS-PwdFile: " + pipe + "\r\nSPS-State..: Off\r\n"));
  ProcessResult plugin = Scan(dir, "Nagios");
  EXPECT_NE(plugin.out.find("WebApi Login: password file: " + pipe + " is no regular file"), std::string::npos) << plugin.out;

  plugin = Scan(dir, "Nagios", {"pipe"});
  EXPECT_NE((plugin.out + plugin.err).find("the profile " + pipe + " is no regular file"), std::string::npos)
      << plugin.out << plugin.err;

  // A pipe as the kept session is no session: the scan logs in and keeps a file in its place.
  dir.WritePrivate("pw.txt", "pw\n");
  dir.WritePrivate("web.prf", WebProfile(sim, user + "SPS-PwdFile: " + dir.path() + "/pw.txt\r\nSPS-State..: " + dir.path() + "/state\r\n"));
  EXPECT_EQ(Scan(dir, "Nagios").exitCode, 0);
  const std::string kept = OnlyFile(dir.path() + "/state");
  ASSERT_EQ(::unlink(kept.c_str()), 0);
  ASSERT_EQ(::mkfifo(kept.c_str(), 0600), 0);
  plugin = Scan(dir, "Nagios");
  EXPECT_EQ(plugin.exitCode, 0) << plugin.out;
  EXPECT_EQ(sim.Posts("Api.Login"), 2) << sim.Log();
  struct stat status {};
  ASSERT_EQ(::lstat(kept.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

// Whoever can write the session file must not smuggle header lines into a
// request: a kept token is checked as a fresh one is, and a bad one never
// leaves; the scan logs in and keeps a good one in its place.
TEST(WebApiEndToEnd, AKeptTokenWithLineBreaksNeverLeaves) {
  if (e2e::WindowsProgram()) GTEST_SKIP() << "the Windows program's session file is encrypted for its account";
  WebPlcSim sim({"--webapi-user", std::string("monitor:") + kPassword});
  ASSERT_TRUE(sim.started());
  TempDir dir;
  dir.WritePrivate("web.prf", WebProfile(sim, "SPS-Health.: State\r\nSPS-User...: monitor\r\nSPS-Passwd.: " +
                                                  std::string(kPassword) + "\r\nSPS-State..: " + dir.path() + "/state\r\n"));
  EXPECT_EQ(Scan(dir, "Nagios").exitCode, 0);
  const std::string kept = OnlyFile(dir.path() + "/state");
  ASSERT_NE(kept, "");
  const std::string name = kept.substr(kept.rfind('/') + 1);
  dir.WritePrivate("state/" + name, "{\"token\":\"abc\\r\\nX-Evil: 1\"}\n");
  const ProcessResult plugin = Scan(dir, "Nagios");
  EXPECT_EQ(plugin.exitCode, 0) << plugin.out;
  EXPECT_EQ(sim.Posts("Api.Login"), 2) << sim.Log();
  EXPECT_EQ(sim.Posts(), 4) << "a login and a bulk request each time, none with the bad token\n" << sim.Log();
  const nlohmann::json again = nlohmann::json::parse(ReadFile(kept), nullptr, false);
  ASSERT_TRUE(again.is_object() && again["token"].is_string()) << again;
  EXPECT_EQ(again["token"].get<std::string>().find_first_of("\r\n "), std::string::npos);
}

}  // namespace
