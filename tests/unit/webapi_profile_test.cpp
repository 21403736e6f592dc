// The Web API road's profile keys: the road and its port, the trust in the
// controller's certificate, the state folder, and what is wrong with them.
#include "run/webapi_profile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "run/run_state.h"

using quelbar::ProfileSettings;

namespace {

// The state folder defaults to Off so that tests about other keys do not depend on the folders of
// the environment. AcceptWebApi works in place: it reads the text fields and fills the decoded
// fields and the list of problems.
ProfileSettings Accepted(const std::string& road, const std::string& pins = "", const std::string& state = "Off") {
  ProfileSettings settings;
  settings.WebApiText = road;
  settings.CertPinText = pins;
  settings.StateFolderText = state;
  quelbar::AcceptWebApi(settings);
  return settings;
}

// Each problem ends in a newline, so one string comparison covers the number, the order and the
// wording of the problems, and an empty string means there are none.
std::string Problems(const ProfileSettings& settings) {
  std::string all;
  for (const std::string& problem : settings.Problems) all += problem + "\n";
  return all;
}

}  // namespace

// A malformed value does not switch the road off: the refused rows still expect the road with port
// 443, plus a problem that quotes the text. 65535 is the last port accepted and 65536 the first
// refused.
TEST(WebApiProfile, TheRoadAndItsPort) {
  const struct {
    const char* text;
    bool web;
    int port;
    const char* problem;
  } cases[] = {
      {"", false, 443, ""},
      {"Off", false, 443, ""},
      {"off ", false, 443, ""},
      {"https", true, 443, ""},
      {" HTTPS ", true, 443, ""},
      {"https:8443", true, 8443, ""},
      {"https:65535", true, 65535, ""},
      {"https:0", true, 443, "SPS-WebApi.: \"https:0\" has no port from 1 to 65535; the run uses 443\n"},
      {"https:65536", true, 443, "SPS-WebApi.: \"https:65536\" has no port from 1 to 65535; the run uses 443\n"},
      {"https:44x", true, 443, "SPS-WebApi.: \"https:44x\" has no port from 1 to 65535; the run uses 443\n"},
      {"https8443", true, 443, "SPS-WebApi.: \"https8443\" has no port from 1 to 65535; the run uses 443\n"},
      {"http", true, 443, "SPS-WebApi.: \"http\" is neither https nor https:PORT; the run uses https\n"},
  };
  for (const auto& c : cases) {
    const ProfileSettings settings = Accepted(c.text);
    EXPECT_EQ(settings.WebApi, c.web) << c.text;
    EXPECT_EQ(settings.WebApiPort, c.port) << c.text;
    EXPECT_EQ(Problems(settings), c.problem) << c.text;
  }
}

TEST(WebApiProfile, PinsInEitherCaseWithOrWithoutColonsOrAny) {
  const std::string hex = "3f9a0b1c2d3e4f50617283940a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2cc2";
  std::string colons;
  // Puts a colon before each pair but the first, as in 3f:9a:0b, so the second pin is the first
  // one in another spelling.
  for (std::size_t i = 0; i < hex.size(); i += 2) colons += (i ? ":" : "") + hex.substr(i, 2);
  const ProfileSettings two = Accepted("https", hex + ", " + colons + " ;" + std::string(64, 'A'));
  EXPECT_EQ(Problems(two), "");
  ASSERT_EQ(two.Trust.pins.size(), 3u);
  // The two spellings end up equal, so a decoded pin no longer depends on how the profile wrote
  // it.
  EXPECT_EQ(two.Trust.pins[0], two.Trust.pins[1]);
  EXPECT_FALSE(two.Trust.acceptAny);

  EXPECT_TRUE(Accepted("https", " any ").Trust.acceptAny);
  // AB:CD is too short. The other word has the right 64 characters, but its last is an x, which is
  // no hex digit. Each costs one problem, and no pin is left.
  const ProfileSettings bad = Accepted("https", "AB:CD " + hex.substr(1) + "x");
  EXPECT_TRUE(bad.Trust.pins.empty());
  EXPECT_EQ(bad.Problems.size(), 2u) << Problems(bad);

  // Without the road the other keys are not looked at.
  EXPECT_TRUE(Accepted("", "AB:CD").Problems.empty());
}

TEST(WebApiProfile, APasswordNeedsAUserAndOneSourceIsTaken) {
  // The key that gave the password is the one named, never the password.
  for (const bool fromFile : {false, true}) {
    ProfileSettings alone;
    alone.WebApiText = "https";
    if (fromFile) {
      alone.WebPasswordFile = "/etc/quelbar/pw";
    } else {
      alone.WebPassword = quelbar::Secret(std::string_view("secret"));
    }
    alone.StateFolderText = "Off";
    quelbar::AcceptWebApi(alone);
    EXPECT_EQ(Problems(alone), std::string(fromFile ? "SPS-PwdFile: " : "SPS-Passwd.: ") +
                                   "a password without SPS-User...: is not used; the calls go without a login\n");
    EXPECT_EQ(Problems(alone).find("secret"), std::string::npos);
  }
  ProfileSettings settings;
  settings.WebApiText = "https";
  settings.WebUser = "monitor";
  settings.WebPassword = quelbar::Secret(std::string_view("secret"));
  settings.WebPasswordFile = "/etc/quelbar/pw";
  quelbar::AcceptWebApi(settings);
  EXPECT_EQ(Problems(settings), "SPS-Passwd.: and SPS-PwdFile: both given; the run takes the password file\n");

  // The environment variable comes after the file and before the profile's own password.
  const struct {
    // Whether the profile holds a password of its own. The loop sets the variable's name for each
    // row, so that source competes with this one or with the file.
    bool password;
    const char* file;
    const char* user;
    const char* problems;
  } kSources[] = {
      {false, "", "monitor", ""},
      {true, "", "monitor", "SPS-Passwd.: and SPS-PwdEnv.: both given; the run takes the environment variable\n"},
      {false, "/etc/quelbar/pw", "monitor", "SPS-PwdEnv.: and SPS-PwdFile: both given; the run takes the password file\n"},
      {false, "", "", "SPS-PwdEnv.: a password without SPS-User...: is not used; the calls go without a login\n"},
  };
  for (const auto& test : kSources) {
    // Starting from empty settings drops the problems and the password that the row before left
    // behind.
    settings = {};
    settings.WebApiText = "https";
    settings.WebUser = test.user;
    // This is the name of a variable, which the test does not set; the problems are expected
    // without its value.
    settings.WebPasswordEnv = "QUELBAR_PASSWORD";
    if (test.password) settings.WebPassword = quelbar::Secret(std::string_view("secret"));
    settings.WebPasswordFile = test.file;
    quelbar::AcceptWebApi(settings);
    EXPECT_EQ(Problems(settings), test.problems) << test.file << test.password;
  }
}

TEST(WebApiProfile, TheStateFolderIsGivenOffOrTheUsersOwn) {
  EXPECT_EQ(Accepted("https", "", "Off").StateFolder, "");
  EXPECT_EQ(Accepted("https", "", " /var/lib/quelbar ").StateFolder, "/var/lib/quelbar");
  // The default is the user's state folder; where there is none, nothing is kept.
  const char* home = std::getenv("HOME");
  // Copied at once, because the setenv calls below may make the pointer from getenv invalid.
  const std::string savedHome = home ? home : "";
  ::setenv("XDG_STATE_HOME", "/home/m/.state", 1);
  EXPECT_EQ(Accepted("https", "", "").StateFolder, "/home/m/.state/quelbar");
  ::setenv("XDG_STATE_HOME", "relative", 1);
  // A relative XDG_STATE_HOME is passed over and the folder under HOME comes next. The temporary
  // folder gives a home that exists and belongs to the user running the test.
  const testing_support::TempDir own;
  ::setenv("HOME", own.path().c_str(), 1);
  EXPECT_EQ(Accepted("https", "", "").StateFolder, own.path() + "/.local/state/quelbar");
  // A home that is not the user's own folder (a daemon's check) takes the shared folder.
  const std::string shared = "/var/lib/quelbar/" + std::to_string(::geteuid());
  ::setenv("HOME", "/nonexistent", 1);
  // XDG_STATE_HOME still holds the relative path here, so neither variable gives a usable folder
  // and the one named after the effective user id is left.
  EXPECT_EQ(Accepted("https", "", "").StateFolder, shared);
  ::unsetenv("XDG_STATE_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(Accepted("https", "", "").StateFolder, shared);
  // HOME is put back only if it was set before; otherwise it stays unset, as it was at the start.
  if (home) ::setenv("HOME", savedHome.c_str(), 1);
}
