#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/errors.h"
#include "run/profile.h"
#include "unit/test_support.h"

using quelbar::ReadProfile;
using testing_support::ProbeTest;
using namespace std::string_literals;

namespace {

const std::string kMinimal = "IP-Addr....: 10.0.0.7\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n";

class ProfileTest : public ProbeTest {
 protected:
  bool Read(const std::string& content) {
    dir.Write("plant.prf", content);
    run.profilePath = dir.File("plant.prf");
    run.profile = quelbar::ProfileSettings();
    return ReadProfile(run);
  }
};

}  // namespace

TEST_F(ProfileTest, ReadsEveryKey) {
  ASSERT_TRUE(Read("IP-Addr....: 192.168.0.10\r\n"
                   "SPS-Rack...: 0\r\n"
                   "SPS-Slot...: 2\r\n"
                   "SPS-Type...: S7 - 300\r\n"
                   "SPS-Local..: 02.00\r\n"
                   "SPS-Remote.: 20.00\r\n"
                   "SPS-ConTyp.: OP\r\n"
                   "SPS-Profile: Line 3\r\n"
                   "Description:  Press 7 & 8 \r\n"));
  const quelbar::ProfileSettings& p = run.profile;
  EXPECT_EQ(p.IpAddress, "192.168.0.10");
  EXPECT_EQ(p.RackText, "0");
  EXPECT_EQ(p.SlotText, "2");
  EXPECT_EQ(p.Rack, 0);
  EXPECT_EQ(p.Slot, 2);
  EXPECT_EQ(p.PlcFamily, "S7-300");
  EXPECT_EQ(p.LocalTsap, "02.00");
  EXPECT_EQ(p.RemoteTsap, "20.00");
  EXPECT_EQ(p.ConnectionType, 2);
  EXPECT_EQ(p.ProfileName, "Line 3");
  EXPECT_EQ(p.Description, " Press 7 & 8 ");  // values are taken unchanged
}

TEST_F(ProfileTest, RejectsAProfileWithoutAddressRackOrSlot) {
  const char* rejected[] = {
      "",
      "SPS-Rack...: 0\nSPS-Slot...: 2\n",
      "IP-Addr...: 10.0.0.7\nSPS-Rack...: 0\nSPS-Slot...: 2\n",   // three dots: no key
      "ip-addr....: 10.0.0.7\nSPS-Rack...: 0\nSPS-Slot...: 2\n",  // keys are case-sensitive
      "IP-Addr....: 10.0.0.7\nSPS-Rack...:0\nSPS-Slot...: 2\n",   // no blank after the colon
      "IP-Addr....: 10.0.0.7\nSPS-Rack...: 0\nSPS-Slot...: 2\nSPS-Rack...: \n",  // the last empty line wins
      "IP-Addr....: 10.0.0.7\nSPS-Rack...: 0\n\x1aSPS-Slot...: 2\n",               // Ctrl-Z ends the file
      "\xEF\xBBIP-Addr....: 10.0.0.7\nSPS-Rack...: 0\nSPS-Slot...: 2\n",          // no whole byte-order mark
      "\xEF\xBB\xBF\xEF\xBB\xBFIP-Addr....: 10.0.0.7\nSPS-Rack...: 0\nSPS-Slot...: 2\n",  // only one is skipped
  };
  for (const char* content : rejected) {
    EXPECT_FALSE(Read(content)) << content;
    EXPECT_EQ(host.out, "");
  }
}

TEST_F(ProfileTest, NoFileOrADirectoryIsRejectedSilently) {
  run.profilePath = dir.File("missing.prf");
  EXPECT_FALSE(ReadProfile(run));
  run.profilePath = dir.path();
  EXPECT_FALSE(ReadProfile(run));
  run.profilePath = dir.path() + "/";  // no argument 1
  EXPECT_FALSE(ReadProfile(run));
}

TEST_F(ProfileTest, LineEndsAndLastLines) {
  ASSERT_TRUE(Read("IP-Addr....: 10.0.0.7\nSPS-Rack...: 0\r\nSPS-Slot...: 2"));  // no line end at the end
  EXPECT_EQ(run.profile.IpAddress, "10.0.0.7");
  EXPECT_EQ(run.profile.SlotText, "2");

  ASSERT_TRUE(Read(kMinimal + "SPS-Type...: LO\rGO!\r\n"));  // a lone CR is dropped from the line
  EXPECT_EQ(run.profile.PlcFamily, "LOGO!");

  ASSERT_TRUE(Read(kMinimal + "SPS-Profile: A\x1a\nSPS-Profile: B\n"));  // nothing after Ctrl-Z counts
  EXPECT_EQ(run.profile.ProfileName, "A");

  ASSERT_TRUE(Read(kMinimal + "IP-Addr....: 10.0.0.8\n"));  // the last line of a key wins
  EXPECT_EQ(run.profile.IpAddress, "10.0.0.8");
}

TEST_F(ProfileTest, ValuesAreCutTo99Characters) {
  ASSERT_TRUE(Read(kMinimal + "Description: " + std::string(120, 'd') + "\n"));
  EXPECT_EQ(run.profile.Description, std::string(99, 'd'));

  // A very long line costs no more than its first characters.
  ASSERT_TRUE(Read(kMinimal + "SPS-Profile: " + std::string(5'000'000, 'p') + "\nSPS-Type...: LOGO!\n"));
  EXPECT_EQ(run.profile.ProfileName, std::string(99, 'p'));
  EXPECT_EQ(run.profile.PlcFamily, "LOGO!");
}

TEST_F(ProfileTest, NormalisesOnlyTheS7DashForm) {
  const struct {
    const char* type;
    const char* family;
  } cases[] = {
      {"S7 - 1200", "S7-1200"}, {"S7-1200", "S7-1200"}, {"S7 -1200", "S7 -1200"},
      {"s7 - 1200", "s7 - 1200"}, {"LOGO! ", "LOGO! "}, {"S7 - ", "S7-"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Read(kMinimal + "SPS-Type...: " + c.type + "\n"));
    EXPECT_EQ(run.profile.PlcFamily, c.family) << c.type;
  }
}

TEST_F(ProfileTest, ConnectionTypeFromTheFirstLetter) {
  const struct {
    const char* line;
    int type;
  } cases[] = {
      {"SPS-ConTyp.: PG", 1}, {"SPS-ConTyp.: OP", 2}, {"SPS-ConTyp.: S7 Basic", 3}, {"SPS-ConTyp.: op", 0},
      {"SPS-ConTyp.: ", 0},   {"SPS-ConTyp.: X", 0},  {"SPS-ConTyp.: Pxx", 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Read(kMinimal + c.line + "\n"));
    EXPECT_EQ(run.profile.ConnectionType, c.type) << c.line;
  }
}

TEST_F(ProfileTest, RackAndSlotThatAreNoWholeNumbersEscape) {
  for (const char* rack : {"0 ", "0.0", "one"}) {
    try {
      Read(std::string("IP-Addr....: 10.0.0.7\nSPS-Rack...: ") + rack + "\nSPS-Slot...: 2\n");
      ADD_FAILURE() << "accepted rack " << rack;
    } catch (const quelbar::ProfileError& error) {
      EXPECT_NE(std::string(error.what()).find(dir.File("plant.prf")), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(Read("IP-Addr....: 10.0.0.7\nSPS-Rack...: 0\nSPS-Slot...: $FFFFFFFFF\n"), quelbar::ProfileError);
  ASSERT_TRUE(Read("IP-Addr....: 10.0.0.7\nSPS-Rack...:  $1\nSPS-Slot...: x0A\n"));
  EXPECT_EQ(run.profile.Rack, 1);
  EXPECT_EQ(run.profile.Slot, 10);
  EXPECT_EQ(host.out, "");
}

// The fixture profiles (also the seeds of the profile fuzzer) say by their
// names how they are to be read.
TEST_F(ProfileTest, FixtureProfilesAreReadAsTheirNamesSay) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUELBAR_TEST_DATA "/profiles")) {
    const std::string name = entry.path().filename().string();
    run.profilePath = entry.path().string();
    run.profile = quelbar::ProfileSettings();
    ++files;
    if (name.rfind("escaping-", 0) == 0) {
      EXPECT_THROW(ReadProfile(run), quelbar::ProfileError) << name;
    } else {
      EXPECT_EQ(ReadProfile(run), name.rfind("accepted-", 0) == 0) << name;
    }
  }
  EXPECT_GE(files, 11);
}

// The reader takes the file in pieces; a line end, a CR LF pair, Ctrl-Z or a
// byte-order mark may fall on any boundary between two of them.
TEST(ProfileLineReaderTest, EveryCutGivesTheSameSettings) {
  const std::string body = "IP-Addr....: 10.0.0.7\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\x1aSPS-Slot...: 9\n";
  const struct {
    std::string file;
    bool utf16;
  } cases[] = {
      {body, false},
      {"\xEF\xBB\xBF" + body, false},
      {"\xFF\xFEI\0P\0-\0"s, true},
      {"\xFE\xFF\0I\0P\0-"s, true},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.file.size(); ++cut) {
      quelbar::ProfileSettings settings;
      quelbar::ProfileLineReader reader(settings);
      if (reader.Take(std::string_view(c.file).substr(0, cut))) reader.Take(std::string_view(c.file).substr(cut));
      reader.Finish();
      EXPECT_EQ(reader.Utf16(), c.utf16) << "cut at " << cut;
      EXPECT_EQ(settings.IpAddress, c.utf16 ? "" : "10.0.0.7") << "cut at " << cut;
      EXPECT_EQ(settings.RackText, c.utf16 ? "" : "0") << "cut at " << cut;
      EXPECT_EQ(settings.SlotText, c.utf16 ? "" : "2") << "cut at " << cut;
    }
  }
}

// Notepad's "UTF-8 with BOM": the mark is no part of the first line.
TEST_F(ProfileTest, AUtf8ByteOrderMarkIsSkipped) {
  ASSERT_TRUE(Read("\xEF\xBB\xBFIP-Addr....: 10.0.0.7\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n"));
  EXPECT_EQ(run.profile.IpAddress, "10.0.0.7");
  EXPECT_TRUE(run.profile.Hints.empty());

  // Only at the very start: further on the bytes belong to the line.
  ASSERT_TRUE(Read(kMinimal + "\xEF\xBB\xBFSPS-Profile: Line 3\r\n"));
  EXPECT_EQ(run.profile.ProfileName, "");

  // A mark and nothing else, or a file too short to hold one, is an empty profile.
  for (const char* content : {"\xEF\xBB\xBF", "\xEF\xBB", "\xEF", "\xFF", "\xFE"}) {
    EXPECT_FALSE(Read(content)) << content;
  }
  // The mark takes nothing from the length of the first line: 255 characters
  // are a good value line, 256 too long.
  const std::string valueLine = "SPS-Value..: DB1.DBW4; INT; Level";
  ASSERT_TRUE(Read("\xEF\xBB\xBF" + valueLine + std::string(255 - valueLine.size(), ' ') + "\n" + kMinimal));
  EXPECT_EQ(run.profile.Values.size(), 1u);
  EXPECT_TRUE(run.profile.Problems.empty());
  ASSERT_TRUE(Read("\xEF\xBB\xBF" + valueLine + std::string(256 - valueLine.size(), ' ') + "\n" + kMinimal));
  EXPECT_EQ(run.profile.Values.size(), 0u);
  EXPECT_EQ(run.profile.Problems.size(), 1u);
}

TEST_F(ProfileTest, AUtf16ProfileEscapesWithADiagnosis) {
  const std::string content[] = {
      "\xFF\xFEI\0P\0-\0A\0d\0d\0r\0.\0.\0.\0.\0:\0 \0001\0\r\0\n\0"s,
      "\xFE\xFF\0I\0P\0-\0A\0d\0d\0r\0.\0.\0.\0.\0:\0 \0001\0\r\0\n"s,
      "\xFF\xFE"s,  // Notepad's empty "Unicode" file
  };
  for (const std::string& file : content) {
    try {
      Read(file);
      ADD_FAILURE() << "accepted " << file;
    } catch (const quelbar::ProfileError& error) {
      EXPECT_EQ(std::string(error.what()),
                "the profile " + dir.File("plant.prf") + " is UTF-16 text; save it as ANSI or UTF-8");
    }
  }
  EXPECT_EQ(host.out, "");
}

TEST_F(ProfileTest, LinesThatLookLikeMisspeltKeysAreHints) {
  const auto hint = [](int line, const std::string& written, const std::string& meant) {
    return "line " + std::to_string(line) + " starts with \"" + written +
           "\", which looks like a misspelt key; did you mean \"" + meant + "\"?";
  };
  const struct {
    std::string lines;  // after the three lines of kMinimal
    std::vector<std::string> hints;
  } cases[] = {
      {"SPS-Value.: DB1.DBW4; INT; Tank Level\r\n", {hint(4, "SPS-Value.: ", "SPS-Value..: ")}},
      {"SPS-Type....: S7-300\r\n", {hint(4, "SPS-Type....: ", "SPS-Type...: ")}},
      {"SPS-Tpye...: S7-300\r\n", {hint(4, "SPS-Tpye...: ", "SPS-Type...: ")}},
      {"sps-type...: LOGO!\r\n", {hint(4, "sps-type...: ", "SPS-Type...: ")}},
      {"SPS-Timeout:20\r\n", {hint(4, "SPS-Timeout:", "SPS-Timeout: ")}},
      {"SPS-Timeout:\t20\r\n", {hint(4, "SPS-Timeout:", "SPS-Timeout: ")}},
      {" SPS-Profile: Line 3\r\n", {hint(4, " SPS-Profile: ", "SPS-Profile: ")}},
      {"SPS-Local.: 02.00\nSPS-Remote: 20.00\n", {hint(4, "SPS-Local.: ", "SPS-Local..: "),
                                                    hint(5, "SPS-Remote: ", "SPS-Remote.: ")}},
      {"SPS-Profile  : Line 3\r\n", {hint(4, "SPS-Profile  : ", "SPS-Profile: ")}},
      {"SPS-Descr..: Press\r\n", {}},           // far from every key
      {"; SPS-Slot..: 2\r\n", {}},               // a comment
      {"#SPS-Slot..: 2\r\n", {}},
      {"Tank level: high\r\n", {}},             // prose
      {"SPS-Slot.. 2\r\n", {}},                 // no colon
      {"SPS-Value..: DB1.DBW4; INT; Level\r\n", {}},  // a setting
      {"\r\n\nSPS-Crit..: 0:50\rx\n", {hint(6, "SPS-Crit..: ", "SPS-Crit...: ")}},  // blank lines count, a lone CR not
      {"Description: x\x1aSPS-Slot..: 2\n", {}},  // nothing after Ctrl-Z
      {"SPS-Warn..: " + std::string(5'000'000, 'w') + "\n", {hint(4, "SPS-Warn..: ", "SPS-Warn...: ")}},
      {"SPS-Health: State", {hint(4, "SPS-Health: ", "SPS-Health.: ")}},  // the last line, without a line end
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Read(kMinimal + c.lines)) << c.lines.substr(0, 40);
    EXPECT_EQ(run.profile.Hints, c.hints) << c.lines.substr(0, 40);
  }

  // A rejected profile has its hints too: they tell why it was rejected.
  EXPECT_FALSE(Read("\xEF\xBB\xBFIP-Addr...: 10.0.0.7\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n"));
  EXPECT_EQ(run.profile.Hints, std::vector<std::string>{hint(1, "IP-Addr...: ", "IP-Addr....: ")});
  EXPECT_EQ(host.out, "");
}

TEST_F(ProfileTest, ManyMisspeltLinesGiveAShortList) {
  std::string lines;
  for (int i = 0; i < 12; ++i) lines += "SPS-Slot..: " + std::to_string(i) + "\n";
  ASSERT_TRUE(Read(kMinimal + lines));
  ASSERT_EQ(run.profile.Hints.size(), 11u);
  EXPECT_EQ(run.profile.Hints.front().substr(0, 20), "line 4 starts with \"");
  EXPECT_EQ(run.profile.Hints[9].substr(0, 21), "line 13 starts with \"");
  EXPECT_EQ(run.profile.Hints.back(), "2 more lines look like a misspelt key");

  ASSERT_TRUE(Read(kMinimal + lines.substr(0, lines.rfind("SPS-"))));
  EXPECT_EQ(run.profile.Hints.back(), "1 more line looks like a misspelt key");
}

TEST_F(ProfileTest, RackSlotAndTypeThatNoControllerHasAreHints) {
  const struct {
    const char* rack;
    const char* slot;
    const char* type;  // nullptr: no type line
    std::vector<std::string> hints;
  } cases[] = {
      {"0", "2", "S7-300", {}},
      {"7", "31", "S7-400", {}},
      {"0", "1", "S7 - 1200", {}},
      {"0", "1", "S7-1500", {}},
      {"0", "0", nullptr, {}},  // no type: an S7 CPU
      {"0", "0", "", {}},
      {"0", "0", "  ", {}},
      {"8", "2", "S7-300", {"SPS-Rack...: rack 8 is outside 0 to 7; the run tries it all the same"}},
      {"-1", "32", "S7-300",
       {"SPS-Rack...: rack -1 is outside 0 to 7; the run tries it all the same",
        "SPS-Slot...: slot 32 is outside 0 to 31; the run tries it all the same"}},
      {"0", "$FF", "S7-400", {"SPS-Slot...: slot 255 is outside 0 to 31; the run tries it all the same"}},
      {"9", "40", "LOGO!", {}},  // a LOGO! is reached by its TSAPs
      {"9", "2", "Logo!",
       {"SPS-Rack...: rack 9 is outside 0 to 7; the run tries it all the same",
        "SPS-Type...: \"Logo!\" is no known controller type; did you mean \"LOGO!\"?"}},
      {"0", "0", "LOGO! ", {"SPS-Type...: \"LOGO! \" is no known controller type; did you mean \"LOGO!\"?"}},
      {"0", "0", "LOGO", {"SPS-Type...: \"LOGO\" is no known controller type; did you mean \"LOGO!\"?"}},
      {"0", "1", "S7 -1200", {"SPS-Type...: \"S7 -1200\" is no known controller type; did you mean \"S7-1200\"?"}},
      {"0", "2", "s7-300", {"SPS-Type...: \"s7-300\" is no known controller type; did you mean \"S7-300\"?"}},
      {"0", "1", "S7-1600",
       {"SPS-Type...: \"S7-1600\" is no known controller type (known: S7-300, S7-400, S7-1200, S7-1500, LOGO!)"}},
      {"0", "1", "ET 200SP",
       {"SPS-Type...: \"ET 200SP\" is no known controller type (known: S7-300, S7-400, S7-1200, S7-1500, LOGO!)"}},
  };
  for (const auto& c : cases) {
    std::string file = std::string("IP-Addr....: 10.0.0.7\r\nSPS-Rack...: ") + c.rack + "\r\nSPS-Slot...: " + c.slot + "\r\n";
    if (c.type) file += std::string("SPS-Type...: ") + c.type + "\r\n";
    ASSERT_TRUE(Read(file)) << file;
    EXPECT_EQ(run.profile.Hints, c.hints) << file;
  }
  EXPECT_EQ(host.out, "");
}

TEST_F(ProfileTest, RunDeadlineInWholeSecondsFromOneTo600) {
  const struct {
    const char* line;
    int seconds;
    bool problem;
  } cases[] = {
      {"", 30, false},
      {"SPS-Timeout: 5\r\n", 5, false},
      {"SPS-Timeout: 1\r\n", 1, false},
      {"SPS-Timeout: 600\r\n", 600, false},
      {"SPS-Timeout:  45 \r\n", 45, false},  // blanks around the number
      {"SPS-Timeout: \r\n", 30, false},      // empty: the default
      {"SPS-Timeout: 0\r\n", 30, true},
      {"SPS-Timeout: 601\r\n", 30, true},
      {"SPS-Timeout: -5\r\n", 30, true},
      {"SPS-Timeout: 2.5\r\n", 30, true},
      {"SPS-Timeout: 10s\r\n", 30, true},
      {"SPS-Timeout: 99999999999\r\n", 30, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Read(kMinimal + c.line)) << c.line;
    EXPECT_EQ(run.profile.DeadlineSeconds, c.seconds) << c.line;
    EXPECT_EQ(run.profile.Problems.size(), c.problem ? 1u : 0u) << c.line;
  }
  Read(kMinimal + "SPS-Timeout: 0\r\n");
  EXPECT_EQ(run.profile.Problems[0], "SPS-Timeout: \"0\" is no whole number of seconds from 1 to 600; the run keeps 30 s");
}

TEST_F(ProfileTest, LookupsAreOnOrOffAndAnythingElseIsReported) {
  const struct {
    const char* line;
    bool on;
    const char* problem;  // empty for none
  } cases[] = {
      {"", false, ""},
      {"SPS-Lookups: On\r\n", true, ""},
      {"SPS-Lookups:  oN \r\n", true, ""},
      {"SPS-Lookups: Off\r\n", false, ""},
      {"SPS-Lookups: \r\n", false, ""},
      {"SPS-Lookups: Yes\r\n", false, "SPS-Lookups: \"Yes\" is neither On nor Off; the run leaves the lookups off"},
      {"SPS-Lookups: On,\r\n", false, "SPS-Lookups: \"On,\" is neither On nor Off; the run leaves the lookups off"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Read(kMinimal + c.line)) << c.line;
    EXPECT_EQ(run.profile.PrtgLookups, c.on) << c.line;
    EXPECT_EQ(run.profile.Problems, std::string(c.problem).empty() ? std::vector<std::string>{}
                                                                   : std::vector<std::string>{c.problem})
        << c.line;
    // A profile that names the key at all is one with the newer keys.
    EXPECT_EQ(run.profile.UsesNewerKeys(), std::string(c.line).size() > 15) << c.line;
  }
}

// "CPU Mode" is the channel of the Mode item: a value may take the name only
// while the profile does not choose the item, as profiles could before it.
TEST_F(ProfileTest, AValueMayBeNamedCpuModeOnlyWithoutTheModeItem) {
  for (const char* health : {"", "SPS-Health.: All\r\n"}) {
    ASSERT_TRUE(Read(kMinimal + health + "SPS-Value..: MW0; INT; CPU Mode\r\n"));
    EXPECT_TRUE(run.profile.Problems.empty()) << health;
    ASSERT_EQ(run.profile.Values.size(), 1u) << health;
  }
  ASSERT_TRUE(Read(kMinimal + "SPS-Value..: MW0; INT; CPU Mode\r\nSPS-Health.: Mode, Statex\r\n"));
  EXPECT_TRUE(run.profile.Values.empty());
  // The problems of the values still come before those of the health words.
  ASSERT_EQ(run.profile.Problems.size(), 2u);
  EXPECT_EQ(run.profile.Problems[0].rfind("SPS-Value..: \"MW0; INT; CPU Mode\": channel name \"CPU Mode\"", 0), 0u)
      << run.profile.Problems[0];
  EXPECT_EQ(run.profile.Problems[1].rfind("SPS-Health.: unknown item \"Statex\"", 0), 0u);
}

#if !defined(_WIN32)
// A profile is opened without waiting: a pipe in its place fails at once
// with its reason instead of holding the run past its deadline.
TEST_F(ProfileTest, APipeInTheProfilesPlaceFailsAtOnce) {
  run.profilePath = dir.File("pipe.prf");
  ASSERT_EQ(::mkfifo(run.profilePath.c_str(), 0600), 0);
  try {
    ReadProfile(run);
    ADD_FAILURE() << "a pipe was read as a profile";
  } catch (const quelbar::ProfileError& error) {
    EXPECT_EQ(std::string(error.what()), "the profile " + run.profilePath + " is no regular file (a pipe or a device)");
  }
}

// A profile that holds a password is judged as a password file is.
TEST_F(ProfileTest, TellsWhetherOthersCanReadTheProfile) {
  const struct {
    mode_t mode;
    const char* problem;  // a part of it; empty: private
  } kModes[] = {{0600, ""}, {0400, ""}, {0640, "can be read or written by others (chmod 600 "}, {0604, "chmod 600"}};
  for (const auto& test : kModes) {
    ASSERT_TRUE(Read(kMinimal + "SPS-User...: monitor\r\nSPS-Passwd.: S3cret\r\nSPS-PwdEnv.: PRTG_PW\r\n"));
    ASSERT_EQ(::chmod(run.profilePath.c_str(), test.mode), 0);
    run.profile = quelbar::ProfileSettings();
    ASSERT_TRUE(ReadProfile(run));
    EXPECT_EQ(run.profile.WebPassword.Reveal(), "S3cret");
    EXPECT_EQ(run.profile.WebPasswordEnv, "PRTG_PW");
    if (*test.problem == '\0') {
      EXPECT_EQ(run.profile.ProfileOpenToOthers, "") << test.mode;
    } else {
      EXPECT_NE(run.profile.ProfileOpenToOthers.find(test.problem), std::string::npos)
          << test.mode << ": " << run.profile.ProfileOpenToOthers;
    }
  }
}
#endif

// The kept-state folder's key under its name and under its first one; the
// last line that names it counts.
TEST(ProfileKeys, TheKeepFolderIsReadUnderBothItsNames) {
  const struct {
    std::vector<std::string> lines;
    const char* folder;
  } cases[] = {
      {{"SPS-KeepDir: /var/lib/plant"}, "/var/lib/plant"},
      {{"SPS-State..: /var/lib/plant"}, "/var/lib/plant"},
      {{"SPS-State..: /old", "SPS-KeepDir: Off"}, "Off"},
  };
  for (const auto& c : cases) {
    quelbar::ProfileSettings settings;
    for (const std::string& line : c.lines) EXPECT_TRUE(quelbar::ApplyProfileLine(settings, line)) << line;
    EXPECT_EQ(settings.StateFolderText, c.folder);
  }
}
