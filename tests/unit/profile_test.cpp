#include <gtest/gtest.h>

#include <filesystem>

#include "run/errors.h"
#include "run/profile.h"
#include "unit/test_support.h"

using quelbar::ReadProfile;
using testing_support::ProbeTest;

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
      "\xEF\xBB\xBFIP-Addr....: 10.0.0.7\nSPS-Rack...: 0\nSPS-Slot...: 2\n",      // a byte-order mark
      "IP-Addr....: 10.0.0.7\nSPS-Rack...: 0\n\x1aSPS-Slot...: 2\n",               // Ctrl-Z ends the file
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
  EXPECT_GE(files, 9);
}

// The reader takes the file in pieces; a line end, a CR LF pair or Ctrl-Z may
// fall on any boundary between two of them.
TEST(ProfileLineReaderTest, EveryCutGivesTheSameSettings) {
  const std::string file = "IP-Addr....: 10.0.0.7\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\x1aSPS-Slot...: 9\n";
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    quelbar::ProfileSettings settings;
    quelbar::ProfileLineReader reader(settings);
    if (reader.Take(std::string_view(file).substr(0, cut))) reader.Take(std::string_view(file).substr(cut));
    reader.Finish();
    EXPECT_EQ(settings.IpAddress, "10.0.0.7") << "cut at " << cut;
    EXPECT_EQ(settings.RackText, "0") << "cut at " << cut;
    EXPECT_EQ(settings.SlotText, "2") << "cut at " << cut;
  }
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
