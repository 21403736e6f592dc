// The PRTG lookup files against the channels that name them: each file is
// well-formed XML as expat reads it and in PRTG's ValueLookup form, and each
// operating mode gets the same name and state from its lookup as from the
// "CPU Mode" channel's own limits (which the plugin form judges).
#include <expat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plc/s7/health_records.h"
#include "plc/s7/startup_records.h"
#include "run/health.h"
#include "run/process_values.h"
#include "run/prtg_lookups.h"
#include "run/run_kinds.h"
#include "unit/test_support.h"

using testing_support::ProbeTest;

namespace {

const std::string kLookupsDir = QUELBAR_LOOKUPS_DIR;

struct Entry {
  std::string text;
  std::string state;
};

// A lookup file as expat reads it.
struct LookupFile {
  bool wellFormed = false;
  std::string root;
  std::map<std::string, std::string> attributes;  // of the root
  std::map<long, Entry> entries;                   // the SingleInt elements by value
  std::vector<std::string> problems;               // what breaks PRTG's form

  std::string Attribute(const std::string& name) const {
    const auto found = attributes.find(name);
    return found == attributes.end() ? "" : found->second;
  }
};

class LookupReader {
 public:
  explicit LookupReader(LookupFile& file) : file_(file) {}

  static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& self = *static_cast<LookupReader*>(data);
    std::map<std::string, std::string> given;
    for (int i = 0; attributes[i]; i += 2) given[attributes[i]] = attributes[i + 1];
    const std::string element = name;
    if (self.depth_++ == 0) {
      self.file_.root = element;
      self.file_.attributes = given;
    } else if (element == "SingleInt") {
      self.value_ = given["value"];
      self.state_ = given["state"];
      self.text_.clear();
      self.inEntry_ = true;
    } else if (element != "Lookups") {
      self.file_.problems.push_back("unexpected element " + element);
    }
  }
  static void XMLCALL End(void* data, const XML_Char* name) {
    auto& self = *static_cast<LookupReader*>(data);
    --self.depth_;
    if (std::string(name) != "SingleInt") return;
    self.inEntry_ = false;
    std::size_t used = 0;
    long value = 0;
    try {
      value = std::stol(self.value_, &used);
    } catch (const std::exception&) {
    }
    if (used == 0 || used != self.value_.size()) {
      self.file_.problems.push_back("value \"" + self.value_ + "\" is no whole number");
    } else if (!self.file_.entries.emplace(value, Entry{self.text_, self.state_}).second) {
      self.file_.problems.push_back("value " + self.value_ + " twice");
    }
  }
  static void XMLCALL Text(void* data, const XML_Char* text, int length) {
    auto& self = *static_cast<LookupReader*>(data);
    if (self.inEntry_) self.text_.append(text, static_cast<std::size_t>(length));
  }

 private:
  LookupFile& file_;
  int depth_ = 0;
  bool inEntry_ = false;
  std::string value_;
  std::string state_;
  std::string text_;
};

LookupFile ReadLookup(const std::string& id) {
  std::ifstream in(kLookupsDir + "/" + id + ".ovl", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string document = bytes.str();
  LookupFile file;
  LookupReader reader(file);
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, LookupReader::Start, LookupReader::End);
  XML_SetCharacterDataHandler(parser, LookupReader::Text);
  file.wellFormed = !document.empty() &&
                    XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return file;
}

const std::set<std::string> kStates = {"None", "Ok", "Warning", "Error"};

// The state the plugin form and PRTG's limits give the channel's value.
std::string StateByLimits(const quelbar::Channel& channel) {
  const double value = channel.Number();
  if (channel.error && quelbar::Alerts(*channel.error, value)) return "Error";
  if (channel.warning && quelbar::Alerts(*channel.warning, value)) return "Warning";
  return "Ok";
}

// The state the lookup gives a value: its entry's, else the file's state for
// values it does not name.
Entry Looked(const LookupFile& file, long value) {
  const auto found = file.entries.find(value);
  return found == file.entries.end() ? Entry{"", file.Attribute("undefinedState")} : found->second;
}

class PrtgLookupsTest : public ProbeTest {
 protected:
  // A sensor run in the Xml form of a CPU in this mode byte, with the items
  // State and Mode, and the lookups on or off.
  void RunInMode(std::uint8_t modeByte, bool lookups) {
    fake::Reset();
    host.out.clear();
    fake::Script().szlAnswers[{0x0424, 0}] = {
        20, 1, {0x51, 0x44, 0xFF, modeByte, 0, 0, 0, 0, 0, 0, 0, 0, 0x26, 0x12, 0x15, 0x13, 0x05, 0x00, 0x00, 0x03}};
    StartConnectedRun("S7-300");
    run.parameterString = "plant.prf";
    run.profile.Description = "Press 7";
    run.profile.Health.state = true;
    run.profile.Health.mode = true;
    run.profile.PrtgLookups = lookups;
    run.StartOutput();
    ASSERT_TRUE(quelbar::SensorRun(run));
  }
  quelbar::Channel ChannelNamed(const std::string& name) {
    for (const quelbar::Channel& channel : run.Output().Channels()) {
      if (channel.name == name) return channel;
    }
    ADD_FAILURE() << "no channel " << name << "\n" << host.out;
    return {};
  }
};

}  // namespace

TEST(PrtgLookupFiles, EachLookupTheChannelsNameIsAFileInPrtgsForm) {
  const std::vector<std::string> ids = {quelbar::kCpuModeLookup, quelbar::kCpuRunLookup, quelbar::kBoolLookup,
                                        quelbar::kModeSelectorLookup, quelbar::kProtectionLevelLookup};
  for (const std::string& id : ids) {
    const LookupFile file = ReadLookup(id);
    ASSERT_TRUE(file.wellFormed) << id;
    EXPECT_EQ(file.root, "ValueLookup") << id;
    EXPECT_EQ(file.Attribute("id"), id);
    EXPECT_EQ(file.Attribute("xsi:noNamespaceSchemaLocation"), "PaeValueLookup.xsd") << id;
    EXPECT_TRUE(file.entries.count(std::stol(file.Attribute("desiredValue")))) << id;
    if (!file.Attribute("undefinedState").empty()) {
      EXPECT_TRUE(kStates.count(file.Attribute("undefinedState"))) << id;
    }
    EXPECT_EQ(file.problems, std::vector<std::string>{}) << id;
    EXPECT_GE(file.entries.size(), 2u) << id;
    for (const auto& [value, entry] : file.entries) {
      EXPECT_TRUE(kStates.count(entry.state)) << id << " " << value << " " << entry.state;
      EXPECT_FALSE(entry.text.empty()) << id << " " << value;
    }
  }
  // No file that no channel names: every file shipped is one to install.
  std::set<std::string> files;
  for (const auto& item : std::filesystem::directory_iterator(kLookupsDir)) files.insert(item.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"quelbar.s7.mode.ovl", "quelbar.s7.run.ovl", "quelbar.bool.ovl",
                                          "quelbar.s7.selector.ovl", "quelbar.s7.protection.ovl"}));
}

// The selector's lookup names each position as the probe's texts do, and
// neither it nor the protection level's alarms on its own: a limit does.
TEST(PrtgLookupFiles, SelectorAndProtectionNameEachValueWithoutAnAlarm) {
  const LookupFile selector = ReadLookup(quelbar::kModeSelectorLookup);
  for (int position = 0; position <= 4; ++position) {
    ASSERT_TRUE(selector.entries.count(position)) << position;
    EXPECT_EQ(selector.entries.at(position).text, quelbar::SelectorName(position));
    EXPECT_EQ(selector.entries.at(position).state, "Ok");
  }
  EXPECT_EQ(selector.entries.size(), 5u);
  const LookupFile protection = ReadLookup(quelbar::kProtectionLevelLookup);
  for (int level = 0; level <= 3; ++level) {
    ASSERT_TRUE(protection.entries.count(level)) << level;
    EXPECT_EQ(protection.entries.at(level).state, "Ok");
  }
}

// Each mode the controller may report, as the "CPU Mode" channel carries it:
// with the lookups on by its lookup alone (PRTG takes no limits beside a
// lookup), else by its limits alone, to the same state; "CPU Run" by its
// lookup and its limit.
TEST_F(PrtgLookupsTest, EachModeGetsTheSameStateFromItsLookupAndItsLimits) {
  const struct {
    std::uint8_t modeByte;  // previous mode in the high four bits
    long value;
    const char* name;  // empty: the lookup does not name it
    const char* state;
  } cases[] = {
      {0x00, 0, "unknown", "Error"},
      {0x81, 1, "STOP (update)", "Error"},
      {0x02, 2, "STOP (memory reset)", "Error"},
      {0x03, 3, "STOP (self-initialisation)", "Error"},
      {0x84, 4, "STOP (internal)", "Error"},
      {0x45, 5, "STARTUP (complete restart)", "Warning"},
      {0x46, 6, "STARTUP", "Warning"},
      {0x47, 7, "STARTUP (restart)", "Warning"},
      {0x68, 8, "RUN", "Ok"},
      {0x89, 9, "RUN-REDUNDANT", "Ok"},
      {0x8A, 10, "HOLD", "Error"},
      {0x0B, 11, "", "Error"},
      {0x8D, 13, "DEFECT", "Error"},
      {0xFF, 15, "", "Error"},
  };
  const LookupFile modes = ReadLookup(quelbar::kCpuModeLookup);
  const LookupFile runs = ReadLookup(quelbar::kCpuRunLookup);
  for (const auto& c : cases) {
    RunInMode(c.modeByte, false);
    const quelbar::Channel limited = ChannelNamed("CPU Mode");
    EXPECT_EQ(limited.integer, c.value);
    EXPECT_EQ(limited.lookup, "");
    EXPECT_EQ(StateByLimits(limited), c.state) << c.value;

    RunInMode(c.modeByte, true);
    const quelbar::Channel mode = ChannelNamed("CPU Mode");
    EXPECT_EQ(mode.integer, c.value);
    EXPECT_EQ(mode.lookup, quelbar::kCpuModeLookup);
    EXPECT_FALSE(mode.warning || mode.error) << c.value;
    EXPECT_EQ(Looked(modes, c.value).text, c.name) << c.value;
    EXPECT_EQ(Looked(modes, c.value).state, c.state) << c.value;
    // The lookup names each mode as the check run and the closing text do.
    if (c.value != 0 && *c.name) {
      EXPECT_EQ(quelbar::ModeDescription(static_cast<int>(c.value)), c.name);
    }

    const quelbar::Channel running = ChannelNamed("CPU Run");
    EXPECT_EQ(running.lookup, quelbar::kCpuRunLookup);
    const std::string runState = std::string(c.state) == "Ok" ? "Ok" : "Error";
    EXPECT_EQ(StateByLimits(running), runState) << c.value;
    EXPECT_EQ(Looked(runs, running.integer).state, runState) << c.value;
  }
}

TEST(PrtgLookupFiles, ABoolIsFalseOrTrueWithoutAStateOfItsOwn) {
  const LookupFile file = ReadLookup(quelbar::kBoolLookup);
  ASSERT_EQ(file.entries.size(), 2u);
  EXPECT_EQ(file.entries.at(0).text, "false");
  EXPECT_EQ(file.entries.at(1).text, "true");
  EXPECT_EQ(file.entries.at(0).state, "None");
  EXPECT_EQ(file.entries.at(1).state, "None");
}

TEST(PrtgLookupsUsed, TheLookupsTheProfilesChannelsName) {
  const struct {
    const char* health;
    bool lookups;
    std::vector<std::string> values;
    bool logo;
    std::vector<std::string> used;
    bool webApi = false;
  } cases[] = {
      {"All", false, {"M0.0;; Running"}, false, {}},
      {"Mode", false, {}, false, {}},
      {"Mode", true, {}, false, {"quelbar.s7.mode"}},
      {"State", true, {}, false, {"quelbar.s7.run"}},
      {"Cycle", true, {}, false, {}},
      {"", true, {"M0.0;; Running", "MW2; INT; Level"}, false, {"quelbar.bool"}},
      // A BOOL with a range keeps its limits and shows no lookup.
      {"", true, {"M0.1;; Door; ; ; 1:"}, false, {}},
      {"Mode State", true, {"V1.0;; Input"}, true, {"quelbar.bool"}},  // no health items on a LOGO!
      {"All, Mode", true, {"M0.0;; Running"}, false, {"quelbar.s7.mode", "quelbar.s7.run", "quelbar.bool"}},
      {"Protection", true, {}, false, {"quelbar.s7.selector", "quelbar.s7.protection"}},
      // The Web API tells the mode selector, no protection level.
      {"Protection", true, {}, false, {"quelbar.s7.selector"}, true},
  };
  for (const auto& c : cases) {
    quelbar::ProfileSettings profile;
    profile.Family = c.logo ? quelbar::ControllerFamily::Logo : quelbar::ControllerFamily::S7_300;
    std::vector<std::string> unknown;
    profile.Health = quelbar::ParseHealthWords(c.health, unknown);
    profile.PrtgLookups = c.lookups;
    profile.WebApi = c.webApi;
    profile.ValueLines = c.values;
    quelbar::AcceptValueLines(profile);
    ASSERT_TRUE(profile.Problems.empty()) << profile.Problems[0];
    EXPECT_EQ(quelbar::PrtgLookupsUsed(profile), c.used) << c.health << " " << c.lookups;
  }
}

// The check run tells the person setting up a PRTG sensor which lookups to
// install; the plugin form has no use for them.
TEST_F(PrtgLookupsTest, TheCheckRunNamesTheLookupsToInstall) {
  for (const auto flavour : {quelbar::OutputFlavour::Xml, quelbar::OutputFlavour::Nagios}) {
    fake::Reset();
    host.out.clear();
    fake::Script().szlAnswers[{0x0424, 0}] = {20, 1, std::vector<std::uint8_t>{0x51, 0x44, 0xFF, 0x47, 0, 0, 0, 0, 0, 0,
                                                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    StartConnectedRun("S7-300");
    run.flavour = flavour;
    run.parameterString = "plant.prf /Check";
    run.profile.Health.mode = true;
    run.profile.PrtgLookups = true;
    run.StartOutput();
    ASSERT_TRUE(quelbar::CheckRun(run));
    run.Output().Finish();
    const std::string note =
        "* PRTG lookups: quelbar.s7.mode; install their .ovl files in the lookups\\custom folder of the PRTG core "
        "server and load them before the sensor's first scan\r\n";
    // The item is named as the profile chose it.
    EXPECT_NE(host.out.find("\r\n* Health Mode..........:  STARTUP (restart)\r\n"), std::string::npos) << host.out;
    if (flavour == quelbar::OutputFlavour::Xml) {
      EXPECT_EQ(host.out.rfind(note, 0), 0u) << host.out;
    } else {
      EXPECT_EQ(host.out.find("PRTG lookups"), std::string::npos) << host.out;
    }
  }
}
