// Process values in the sensor and check runs, over the scripted library: what
// each type becomes, what a refused item or a failed call leaves out, how the
// values are split into multi-read calls, where their channels stand, and the
// value lines a profile gets wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "plc/s7/s7_constants.h"
#include "run/process_values.h"
#include "run/profile.h"
#include "run/run_kinds.h"
#include "unit/test_support.h"

using testing_support::CrLf;
using testing_support::ProbeTest;

namespace {

// Error codes that the scripted library returns for a single item and for a whole call. The
// fixture gives each a text, so the tests can follow that text into the output and the trace.
constexpr int kItemNotAvailable = 0x00C00000;
constexpr int kConnectionReset = 0x68;

// `count` word values MW0, MW2, ... named V1, V2, ...
std::vector<std::string> WordValues(int count) {
  // The addresses go up by two because a word takes two bytes, so no values overlap: the first is
  // MW0 as V1, the 45th MW88 as V45.
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("MW" + std::to_string(2 * i) + "; INT; V" + std::to_string(i + 1));
  return lines;
}

// Drives SensorRun and CheckRun on the scripted library. A test fills the script first, with one
// result and one run of bytes per item, then runs, then looks at the text in host.out, the
// channels, the trace and the recorded calls.
class ProcessValuesTest : public ProbeTest {
 protected:
  ProcessValuesTest() {
    fake::Script().errorTexts[kItemNotAvailable] = "CPU : Item not available";
    // The text begins with a blank, yet the expected messages have a single one before "TCP", so
    // the blank must be gone by the time it is reported.
    fake::Script().errorTexts[kConnectionReset] = " TCP : Connection reset";
  }

  // A connected run of the family with these value lines, accepted as the
  // profile reader accepts them.
  void Prepare(const std::string& family, const std::vector<std::string>& valueLines,
               quelbar::OutputFlavour flavour = quelbar::OutputFlavour::ConText,
               const std::string& params = "plant.prf") {
    // The family comes first, because V memory is accepted on a LOGO! only. The flavour, the
    // parameters and the accepted values are all in place before StartOutput.
    StartConnectedRun(family);
    run.flavour = flavour;
    run.parameterString = params;
    run.profile.Description = "Press 7";
    run.profile.ValueLines = valueLines;
    quelbar::AcceptValueLines(run.profile);
    run.StartOutput();
  }
  bool Sensor(const std::string& family, const std::vector<std::string>& valueLines,
              quelbar::OutputFlavour flavour = quelbar::OutputFlavour::ConText) {
    Prepare(family, valueLines, flavour);
    return quelbar::SensorRun(run);
  }

  // The output from the sum of the timed requests on.
  std::string FromTheSum() const { return host.out.substr(host.out.find("Pdu_Response-Time")); }

  // Keeps the order of the output, so a comparison checks where the channels stand as well as
  // which ones there are.
  std::vector<std::string> ChannelNames() {
    std::vector<std::string> names;
    for (const quelbar::Channel& channel : run.Output().Channels()) names.push_back(channel.name);
    return names;
  }
  // A missing channel throws, which gtest reports as a failure of the test with the name in it,
  // and a helper that returns a value has no need of an empty channel.
  quelbar::Channel ChannelNamed(const std::string& name) {
    for (const quelbar::Channel& channel : run.Output().Channels()) {
      if (channel.name == name) return channel;
    }
    throw std::runtime_error("no channel " + name);
  }
  // The whole line must match, so a trace line with more text after the expected part does not
  // count.
  bool Traced(const std::string& line) const {
    const auto trace = TraceLines();
    return std::find(trace.begin(), trace.end(), line) != trace.end();
  }
};

}  // namespace

TEST_F(ProcessValuesTest, EveryTypeIsDecodedIntoItsChannelAfterTheHealthChannels) {
  auto& script = fake::Script();
  // The 18 items need 10 + 2 + 12 * 18 = 228 bytes of request and stay below the limit of twenty,
  // so one call is enough.
  script.pduNegotiated = 480;
  // The mode record of a CPU in RUN, for the one health item.
  script.szlAnswers[{0x0424, 0}] = {20, 1, {0x51, 0x44, 0xFF, 0x08, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0x26, 0x12, 0x15, 0x13, 0x05, 0x00, 0x00, 0x03}};
  // Adds the CPU Run channel, which shows that the health channels stand before "Get Values" and
  // the values.
  run.profile.Health.state = true;
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> values = {
      {"M0.0;; Running", {0x01}},
      {"db2.dbx3.7; BOOL; Door", {0x00}},
      {"MB1; BYTE; Mode", {0xFE}},
      {"MB2; CHAR; Letter", {'A'}},
      {"MB3; SINT; Offset", {0x80}},
      {"EB4; USINT; Steps", {0xFF}},
      {"MW10; WORD; Status", {0xFF, 0xFE}},
      {"AW12; INT; Torque; Nm; -100:100; ~:200", {0x80, 0x00}},
      {"QW14; UINT; Speed; rpm", {0xFF, 0xFF}},
      {"MD20; DWORD; Flags", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"DB1.DBD4; DINT; Position", {0x80, 0x00, 0x00, 0x00}},
      {"ID24; UDINT; Pieces", {0x80, 0x00, 0x00, 0x01}},
      {"DB1.DBD0; REAL; Level; m; 10:; @0:5", {0x42, 0xF6, 0xA4, 0x5A}},
      {"MD28; REAL; Drift", {0xBD, 0xCC, 0xCC, 0xCD}},
      {"MW40; S5TIME; Delay", {0x21, 0x23}},  // base 1 s, 123
      {"T5;; Timer", {0x30, 0x45}},           // base 10 s, 45
      {"C7;; Count", {0x09, 0x99}},
      {"Z8; COUNTER; Batches", {0x00, 0x42}},
  };
  // Line and bytes are added together, so the nth bytes answer the nth value line. Adding only one
  // of them would shift each value after it.
  std::vector<std::string> lines;
  for (const auto& value : values) {
    lines.push_back(value.first);
    script.itemData.push_back(value.second);
  }
  ASSERT_TRUE(Sensor("S7-300", lines));

  // Worked from the bytes, high byte first: FF FE is 65534 as a WORD, and 80 00 is -32768 as an
  // INT. The timers are in milliseconds: 21 23 has base 1 s and digits 123, so 123000; 30 45 has
  // base 10 s and digits 045, so 450000. Counters are decimal digits too: 09 99 is 999, not 2457.
  // Blanks in a name become underscores in the key but stay in the label.
  EXPECT_EQ(FromTheSum(), "Pdu_Response-Time 12, <Pdu Response-Time ( mSec)>\r\n" +
                              CrLf({"ConText.CPU_Run 1, <CPU Run ()>",
                                    "ConText.Get_Values 3, <Get Values ( mSec)>",
                                    "ConText.Running 1, <Running ()>",
                                    "ConText.Door 0, <Door ()>",
                                    "ConText.Mode 254, <Mode ()>",
                                    "ConText.Letter 65, <Letter ()>",
                                    "ConText.Offset -128, <Offset ()>",
                                    "ConText.Steps 255, <Steps ()>",
                                    "ConText.Status 65534, <Status ()>",
                                    "ConText.Torque -32768, <Torque (Nm)>",
                                    "ConText.Speed 65535, <Speed (rpm)>",
                                    "ConText.Flags 4294967295, <Flags ()>",
                                    "ConText.Position -2147483648, <Position ()>",
                                    "ConText.Pieces 2147483649, <Pieces ()>",
                                    "ConText.Level 123.321, <Level (m)>",
                                    "ConText.Drift -0.1, <Drift ()>",
                                    "ConText.Delay 123000, <Delay ()>",
                                    "ConText.Timer 450000, <Timer ()>",
                                    "ConText.Count 999, <Count ()>",
                                    "ConText.Batches 42, <Batches ()>",
                                    "# (SPS) Press 7: System Informations / Responses", ""}));

  // One call, after the timed requests and the health read, before the disconnect.
  EXPECT_EQ(fake::CallsTo("Cli_ReadMultiVars"), std::vector<std::string>{"Cli_ReadMultiVars 131 18"});
  // Positions in the call list are compared, which works because the line before has shown that
  // the multi-read is in it exactly once.
  const auto& calls = script.calls;
  const auto read = std::find(calls.begin(), calls.end(), "Cli_ReadMultiVars 131 18");
  EXPECT_LT(std::find(calls.begin(), calls.end(), "Cli_ReadSZL 0x0424 0"), read);
  EXPECT_GT(std::find(calls.begin(), calls.end(), "Cli_Disconnect"), read);

  // The items as the library got them: Snap7's areas and word lengths, bits
  // and timers and counters by their own numbering.
  const auto& items = script.readItems;
  ASSERT_EQ(items.size(), 18u);
  // A bit's start counts bits: db2.dbx3.7 is 3 * 8 + 7 = 31. Bytes, words and double words start
  // at their byte offset, so AW12 is 12. Timers and counters use their own number, so T5 is 5. The
  // German letters E, A and Z reach the same areas as I, Q and C.
  const struct {
    std::size_t index;
    int area, dbNumber, start, wordLength;
  } expectedItems[] = {
      {0, quelbar::kS7AreaFlags, 0, 0, quelbar::kS7WordBit},
      {1, quelbar::kS7AreaDb, 2, 31, quelbar::kS7WordBit},
      {5, quelbar::kS7AreaInputs, 0, 4, quelbar::kS7WordByte},
      {7, quelbar::kS7AreaOutputs, 0, 12, quelbar::kS7WordWord},
      {12, quelbar::kS7AreaDb, 1, 0, quelbar::kS7WordDWord},
      {15, quelbar::kS7AreaTimers, 0, 5, quelbar::kS7WordTimer},
      {17, quelbar::kS7AreaCounters, 0, 8, quelbar::kS7WordCounter},
  };
  for (const auto& e : expectedItems) {
    EXPECT_EQ(items[e.index].area, e.area) << e.index;
    EXPECT_EQ(items[e.index].dbNumber, e.dbNumber) << e.index;
    EXPECT_EQ(items[e.index].start, e.start) << e.index;
    EXPECT_EQ(items[e.index].wordLength, e.wordLength) << e.index;
    // The amount counts elements of the word length and not bytes, so it is 1 for a double word
    // too.
    EXPECT_EQ(items[e.index].amount, 1) << e.index;
  }

  // The channels carry their kind, float mark and ranges for the renderers.
  const quelbar::Channel level = ChannelNamed("Level");
  // The float mark follows the type: a REAL has it, and a UDINT does not, however large its value.
  EXPECT_TRUE(level.isFloat);
  EXPECT_EQ(level.kind, quelbar::ChannelKind::Value);
  EXPECT_EQ(level.warning->text, "10:");
  // The "@" of "@0:5" turns the range round, so the alarm is for values inside it.
  EXPECT_TRUE(level.error->inside);
  EXPECT_FALSE(ChannelNamed("Pieces").isFloat);
  EXPECT_EQ(ChannelNamed("Torque").error->text, "~:200");
  EXPECT_TRUE(Traced("SPS Values: 18 in 1 multi-read call"));
  EXPECT_TRUE(Traced("SPS Multiread values 1-18: OK"));
}

TEST_F(ProcessValuesTest, ARefusedOrUnshowableValueIsLeftOutAndReportedByName) {
  auto& script = fake::Script();
  // One result per item, in the order of the lines: Tank and Far are refused by the CPU. Broken is
  // read without an error, but its bytes 7F C0 00 00 are a REAL that is not a number, so it is the
  // decoding that rejects it.
  script.itemResults = {0, 0, kItemNotAvailable, 0, 0x00900000, 0};
  // Refused items keep an empty place here, so that the bytes of the items after them still line
  // up.
  script.itemData = {{0x00, 0x01}, {0x00, 0x02}, {}, {0x7F, 0xC0, 0x00, 0x00}, {}, {0x00, 0x06}};
  script.errorTexts[0x00900000] = "CPU : Address out of range";
  ASSERT_TRUE(Sensor("S7-300", {"MW0; INT; First", "MW2; INT; Second", "DB9.DBW0; INT; Tank", "MD4; REAL; Broken",
                                "MW9000; INT; Far", "MW6; INT; Last"}));
  EXPECT_NE(host.out.find(CrLf({"# Error: Value Tank: SPS CPU : Item not available",
                                "# Error: Value Broken: the REAL is not a number or infinite",
                                "# Error: Value Far: SPS CPU : Address out of range"})),
            std::string::npos)
      << host.out;
  // The failed values get no channel at all, rather than one with 0, and "Get Values" stays
  // because the call was made.
  EXPECT_EQ(ChannelNames(), (std::vector<std::string>{"Pdu Connection-Time", "Get Szl/Block-Listing",
                                                      "Pdu Disconnect-Time", "Pdu Response-Time", "Get Values",
                                                      "First", "Second", "Last"}));
  // The last value comes after three that were left out; 6 shows that it still got its own bytes.
  EXPECT_EQ(ChannelNamed("Last").integer, 6);
  // The call as a whole went well, so its line says OK for all six, and the failures follow under
  // the names of the values.
  EXPECT_TRUE(Traced("SPS Multiread values 1-6: OK"));
  EXPECT_TRUE(Traced("SPx Value Tank --> SPS CPU : Item not available"));
  EXPECT_TRUE(Traced("SPx Value Broken --> the REAL is not a number or infinite"));
}

TEST_F(ProcessValuesTest, ACallThatFailsAsAWholeReportsEachOfItsValues) {
  auto& script = fake::Script();
  // One result per call: the first succeeds and the second fails as a whole, so no item of the
  // second has a result of its own. The error of the call is then reported for V20 and V21 alike.
  script.results["Cli_ReadMultiVars"] = {0, kConnectionReset};
  std::vector<std::string> lines = WordValues(21);  // 19 in the first call at PDU 240, 2 in the second
  for (int i = 0; i < 19; ++i) script.itemData.push_back({0x00, static_cast<std::uint8_t>(i + 1)});
  ASSERT_TRUE(Sensor("S7-300", lines));
  EXPECT_NE(host.out.find(CrLf({"# Error: Value V20: SPS TCP : Connection reset",
                                "# Error: Value V21: SPS TCP : Connection reset"})),
            std::string::npos)
      << host.out;
  const std::vector<std::string> names = ChannelNames();
  // Four timing channels, "Get Values" and the 19 values of the first call. What was read before
  // the failure is kept.
  ASSERT_EQ(names.size(), 4u + 1 + 19);
  EXPECT_EQ(names.back(), "V19");
  EXPECT_EQ(ChannelNamed("V19").integer, 19);
  EXPECT_TRUE(Traced("SPS Values: 21 in 2 multi-read calls"));
  EXPECT_TRUE(Traced("SPS Multiread values 1-19: OK"));
  // The range counts through all the values and not from 1 in each call, so a reader can find the
  // lines that were lost.
  EXPECT_TRUE(Traced("SPx Multiread values 20-21 --> TCP : Connection reset"));
}

TEST_F(ProcessValuesTest, ValuesAreSplitByThePduAndTheTwentyItemLimit) {
  // 45 words are split as 19 + 19 + 7 at PDU 240. At 480 a call of 20 needs 10 + 2 + 12 * 20 = 252
  // bytes, which fits, so the limit of twenty items decides. At 960 it still does, and the split
  // stays the same.
  const struct {
    int pdu;
    std::vector<std::string> calls;
  } cases[] = {
      // 10 + 2 + 12 * 19 = 240: the request bounds a call at 19 items.
      {240, {"Cli_ReadMultiVars 131 19", "Cli_ReadMultiVars 131 19", "Cli_ReadMultiVars 131 7"}},
      {480, {"Cli_ReadMultiVars 131 20", "Cli_ReadMultiVars 131 20", "Cli_ReadMultiVars 131 5"}},
      {960, {"Cli_ReadMultiVars 131 20", "Cli_ReadMultiVars 131 20", "Cli_ReadMultiVars 131 5"}},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so the script, the output and the profile start anew each time.
    // The PDU and the bytes are set after the reset, which clears the script.
    fake::Reset();
    fake::Script().pduNegotiated = c.pdu;
    for (int i = 0; i < 45; ++i) fake::Script().itemData.push_back({0x00, static_cast<std::uint8_t>(i)});
    host.out.clear();
    run.profile = quelbar::ProfileSettings();
    ASSERT_TRUE(Sensor("S7-300", WordValues(45)));
    EXPECT_EQ(fake::CallsTo("Cli_ReadMultiVars"), c.calls) << c.pdu;
    EXPECT_EQ(host.out.find("# Error"), std::string::npos) << host.out;

    // Every value in its order, each with its own bytes.
    const auto& items = fake::Script().readItems;
    ASSERT_EQ(items.size(), 45u);
    for (int i = 0; i < 45; ++i) {
      // Value i sits at byte 2 * i and its word holds i, so a mix-up at the border between two
      // calls shows in the address, the value or both.
      EXPECT_EQ(items[i].start, 2 * i) << c.pdu;
      EXPECT_EQ(ChannelNamed("V" + std::to_string(i + 1)).integer, i) << c.pdu;
    }
    // "Get Values" is the calls' time; the sum is the timed requests' alone.
    EXPECT_EQ(ChannelNamed("Get Values").integer, 3 * 3) << c.pdu;
    // Four timed requests at 3 ms each, the same 12 as with a single value call. Value reads must
    // not add to this sum, or it would grow with the number of value lines.
    EXPECT_EQ(ChannelNamed("Pdu Response-Time").integer, 4 * 3) << c.pdu;
  }
}

TEST_F(ProcessValuesTest, TheDeadlineDuringTheValueReadsEndsThemAndTheDocumentEndsNormally) {
  // Moves the fake clock on by 31 s during the first read, past the deadline of 30 s, so the test
  // does not have to wait.
  fake::Script().onCall = [this](const std::string& call) {
    if (call.rfind("Cli_ReadMultiVars", 0) == 0) host.monotonicMs += 31000;
  };
  ASSERT_TRUE(Sensor("S7-300", WordValues(45)));
  // 45 values would take three calls. The deadline stops further reads, but the connection is
  // still closed, once.
  EXPECT_EQ(fake::CallsTo("Cli_ReadMultiVars").size(), 1u);  // the second call is not made
  EXPECT_EQ(fake::CallsTo("Cli_Disconnect").size(), 1u);
  // Nothing of the value step comes out, not even the 19 values that the first call had read, nor
  // the sum or the disconnect time.
  EXPECT_EQ(ChannelNames(), (std::vector<std::string>{"Pdu Connection-Time", "Get Szl/Block-Listing"}));
  // Compared to the end of the output: one error for the deadline instead of one per unread value,
  // then the usual closing line.
  EXPECT_EQ(host.out.substr(host.out.find("# Error")),
            CrLf({"# Error: run deadline of 30 s reached", "# (SPS) Press 7: System Informations / Responses", ""}));
  // The run itself returns true, so it is this failure, recorded as critical, that makes the
  // result a bad one.
  EXPECT_EQ(run.Output().Failures().back().state, quelbar::State::Critical);
}

// A failed value keeps its line and its place here, with the reason in brackets, whereas the
// sensor run leaves its channel out.
TEST_F(ProcessValuesTest, CheckRunPrintsOneLinePerValue) {
  auto& script = fake::Script();
  script.itemResults = {0, kItemNotAvailable, 0, 0};
  script.itemData = {{0x00, 0x2A}, {}, {0x42, 0xF6, 0xA4, 0x5A}, {0x01}};
  // Addresses are printed as the profile has them, so "%DB1.DBD0" keeps its percent sign. "E0.1;;
  // Door" names no type and is read as a BOOL.
  Prepare("S7-300", {"MW0; INT; Level; l", "DB9.DBW0; INT; Tank", "%DB1.DBD0; REAL; Temperature; °C", "E0.1;; Door"},
          quelbar::OutputFlavour::Xml, "plant.prf /Check");
  ASSERT_TRUE(quelbar::CheckRun(run));
  run.Output().Finish();
  // The failure is also named in the SPS Function line, ahead of the value lines, so it is seen
  // before the list is read.
  EXPECT_EQ(host.out.substr(host.out.find("* Max Bus Rate")),
            CrLf({"* Max Bus Rate......:  12000 K-Bps", "* SPS Function.......:  Value Tank failed...",
                  "* Value Level:  MW0 INT = 42 l", "* Value Tank:  DB9.DBW0 INT failed (CPU : Item not available)",
                  "* Value Temperature:  %DB1.DBD0 REAL = 123.321 °C", "* Value Door:  E0.1 BOOL = 1"}));
}

TEST_F(ProcessValuesTest, ALogoReadsVMemoryAsDataBlockOne) {
  // The default group's input and output reads come first.
  fake::Script().itemData = {{}, {}, {0x01}, {0x03, 0xE8}};
  // V1064.0 names no type and is a bit, so its start is counted in bits: 1064 * 8 = 8512. VW1118
  // is a word and keeps 1118 as its byte offset. The bytes 03 E8 are 1000.
  ASSERT_TRUE(Sensor("LOGO!", {"V1064.0;; Q1", "VW1118; INT; AM1"}));
  const auto& items = fake::Script().readItems;
  // The script's first two entries are empty because the group's own reads use them up; without
  // them Q1 and AM1 would get the wrong bytes.
  ASSERT_EQ(items.size(), 4u);  // the inputs and outputs of the default group, then the values
  EXPECT_EQ(items[2].area, quelbar::kS7AreaDb);
  EXPECT_EQ(items[2].dbNumber, 1);
  EXPECT_EQ(items[2].start, 1064 * 8);
  EXPECT_EQ(items[3].start, 1118);
  EXPECT_NE(host.out.find(CrLf({"ConText.Get_Values 3, <Get Values ( mSec)>", "ConText.Q1 1, <Q1 ()>",
                                "ConText.AM1 1000, <AM1 ()>"})),
            std::string::npos)
      << host.out;
}

// Through the profile reader: each bad line is reported at the top of the
// document with its text and what is wrong, and the rest of the profile works.
TEST_F(ProcessValuesTest, BadValueLinesOfAProfileAreReportedWithTheLine) {
  // The key "SPS-Value..: " has 13 characters and the text up to the unit 16, so 226 letters fill
  // the line to exactly 255, the longest that is accepted.
  const std::string longest = "MW6; INT; Long; " + std::string(255 - 13 - 16, 'u');  // 255 with the key
  ASSERT_EQ(13 + longest.size(), 255u);
  const std::string tooLong = "MW8; INT; Longer; " + std::string(300, 'u');
  std::string profile = "IP-Addr....: 10.0.0.7\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\n"
                        "Description: Press 7\r\n"
                        "SPS-Value..: MW0; INT; Level\r\n"
                        "SPS-Value..: MW2; INT; Level\r\n"
                        "SPS-Value..: MW4; INT; Bad; ; 10:5\r\n"
                        "SPS-Value..: V10.0;; Logo\r\n"
                        "SPS-Value..: " + longest + "\r\n"
                        "SPS-Value..: " + tooLong + "\r\n";
  // Adds 48 values, V2 to V49. With Level and Long that makes 50, so the limit is reached just
  // before the "Late" line. The four bad lines do not count towards it; otherwise some of these
  // would be turned away as well.
  for (int i = 2; i < 50; ++i) {
    profile += "SPS-Value..: MW" + std::to_string(100 + 2 * i) + "; INT; V" + std::to_string(i) + "\r\n";
  }
  profile += "SPS-Value..: MW300; INT; Late\r\n";
  dir.Write("plant.prf", profile);
  run.profilePath = dir.File("plant.prf");
  ASSERT_TRUE(quelbar::ReadProfile(run));
  ASSERT_EQ(run.profile.Values.size(), 50u);
  // Long comes straight after Level because the lines rejected between them leave no gap in the
  // list.
  EXPECT_EQ(run.profile.Values[1].name, "Long");
  EXPECT_EQ(run.profile.Values[1].unit, std::string(255 - 13 - 16, 'u'));

  // The run is set up by hand here, since Prepare would put the value lines into the profile
  // directly and pass by the reader.
  ASSERT_TRUE(quelbar::OpenTrace(run));
  run.client = std::make_unique<quelbar::TS7Client>();
  run.flavour = quelbar::OutputFlavour::ConText;
  run.parameterString = "plant.prf";
  run.StartOutput();
  ASSERT_TRUE(quelbar::SensorRun(run));
  // The reader keeps 256 characters of a line: enough to tell that it is too long.
  const std::string kept = tooLong.substr(0, 256 - 13);
  // All reports stand before the first channel, in the order of the lines. The second "Level" is
  // the one refused; the first keeps the name.
  EXPECT_EQ(host.out.substr(0, host.out.find("ConText.")),
            CrLf({"# Error: Profile: SPS-Value..: \"MW2; INT; Level\": channel name \"Level\" is already used",
                  "# Error: Profile: SPS-Value..: \"MW4; INT; Bad; ; 10:5\": warning range: " +
                      [] {
                        // The reason is taken from ParseRange itself, so this test checks that it
                        // is passed on and does not depend on its wording.
                        std::string problem;
                        quelbar::ParseRange("10:5", problem);
                        return problem;
                      }(),
                  "# Error: Profile: SPS-Value..: \"V10.0;; Logo\": V memory is only on a LOGO!",
                  "# Error: Profile: SPS-Value..: \"" + kept + "\": line is longer than 255 characters",
                  "# Error: Profile: SPS-Value..: \"MW300; INT; Late\": more than 50 value lines"}));
  EXPECT_EQ(ChannelNames().size(), 4u + 1 + 50);
  EXPECT_EQ(fake::CallsTo("Cli_ReadMultiVars").size(), 3u);  // 50 at PDU 240: 19, 19, 12
}

// Without values there is no "Get Values" channel either, only the four timings, so a profile that
// names none gets the same output as before.
TEST_F(ProcessValuesTest, WithoutValueLinesNothingIsRead) {
  ASSERT_TRUE(Sensor("S7-300", {}));
  EXPECT_TRUE(fake::CallsTo("Cli_ReadMultiVars").empty());
  EXPECT_EQ(ChannelNames().size(), 4u);
  EXPECT_FALSE(Traced("SPS Values: 0 in 0 multi-read calls"));
}

// PRTG takes 50 channels per sensor: in its Xml the values fill what the
// timing, health and failure channels leave, and the rest are named. The
// other forms have no such bound.
TEST_F(ProcessValuesTest, PrtgsFiftyChannelsLeaveOutTheLastValuesByName) {
  // Five choices give six health channels, and the mode adds a seventh. The values get what is
  // left of fifty: 50 - 4 - 2 = 44, less 6 is 38, less 1 is 37.
  quelbar::HealthChoice all{true, true, true, true, true};
  quelbar::HealthChoice allAndMode = all;
  allAndMode.mode = true;
  const struct {
    quelbar::OutputFlavour flavour;
    quelbar::HealthChoice health;
    std::size_t valuesRead;
  } cases[] = {
      {quelbar::OutputFlavour::Xml, {}, 44},          // 4 timings, "Get Values", "Failures"
      {quelbar::OutputFlavour::Xml, all, 38},         // and 6 health channels
      {quelbar::OutputFlavour::Xml, allAndMode, 37},  // and "CPU Mode"
      {quelbar::OutputFlavour::ConText, allAndMode, 50},
  };
  for (const auto& c : cases) {
    fake::Reset();
    host.out.clear();
    Prepare("S7-300", WordValues(50), c.flavour);
    // Set after Prepare but before the run, which is when the room left for the values is worked
    // out.
    run.profile.Health = c.health;
    ASSERT_TRUE(quelbar::SensorRun(run));
    std::size_t read = 0;
    // The last number of a recorded call is its item count, so the sum is what was really
    // requested, such as 19 + 19 + 6 = 44. Values without a channel are not read at all.
    for (const auto& call : fake::CallsTo("Cli_ReadMultiVars 131 ")) read += std::stoul(call.substr(call.rfind(' ') + 1));
    EXPECT_EQ(read, c.valuesRead);
    if (c.valuesRead < 50) {
      // With 44 values read, the first name left out is V45. The comma after it shows that the
      // others are listed too.
      EXPECT_NE(host.out.find("# Error: Values left out, a PRTG sensor takes at most 50 channels: V" +
                              std::to_string(c.valuesRead + 1) + ", "),
                std::string::npos);
      EXPECT_LE(run.Output().Channels().size(), 50u);
    }
  }
}

// SPS-Lookups: On gives PRTG's channels their lookup and limit messages; the
// plugin form keeps naming a crossed range in its own words.
TEST_F(ProcessValuesTest, LookupsAndLimitMessagesGoToPrtgOnly) {
  // Door Closed is 0 and so below its range "1:", and Alarm is 1 and so above "~:0". Level is 50
  // and inside both of its ranges. Offset is 7 and outside the inner range "@-5:5", so it raises
  // no alarm.
  const std::vector<std::string> lines = {"M0.0;; Running", "M0.1;; Door Closed; ; ; 1:", "M0.2;; Alarm; ; ~:0",
                                          "MB1; BYTE; Level; %; 10:90; ~:95", "MW2; INT; Offset; ; @-5:5"};
  const struct {
    quelbar::OutputFlavour flavour;
    bool lookups;
    // Running's lookup; the messages of Door Closed (error), Alarm (warning)
    // and Level (warning, error); Offset's error message.
    const char* runningLookup;
    // A message describes the limit and not the present state, so Level has both although it
    // crosses neither. For a bit it names the one value that raises the alarm. An inner range such
    // as Offset's gets no message.
    std::vector<std::string> messages;
  } cases[] = {
      {quelbar::OutputFlavour::Xml, true, "quelbar.bool",
       {"Door Closed is 0", "Alarm is 1", "Level below 10 % or above 90 %", "Level above 95 %", ""}},
      {quelbar::OutputFlavour::Xml, false, "", {"", "", "", "", ""}},
      {quelbar::OutputFlavour::Nagios, true, "quelbar.bool", {"", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    fake::Reset();
    host.out.clear();
    fake::Script().itemData = {{0x01}, {0x00}, {0x01}, {0x32}, {0x00, 0x07}};
    run.profile.PrtgLookups = c.lookups;
    Prepare("S7-300", lines, c.flavour);
    ASSERT_TRUE(quelbar::SensorRun(run));
    run.Output().Finish();
    // Only Running has a lookup: it is a bit without a range. Door Closed and Alarm are bits too,
    // but their ranges take its place.
    EXPECT_EQ(ChannelNamed("Running").lookup, c.runningLookup);
    for (const char* name : {"Door Closed", "Alarm", "Level", "Offset"}) EXPECT_EQ(ChannelNamed(name).lookup, "");
    EXPECT_EQ((std::vector<std::string>{ChannelNamed("Door Closed").errorMessage, ChannelNamed("Alarm").warningMessage,
                                        ChannelNamed("Level").warningMessage, ChannelNamed("Level").errorMessage,
                                        ChannelNamed("Offset").errorMessage}),
              c.messages);
  }
  // The plugin form as it was: the value and the range it crossed.
  EXPECT_NE(host.out.find(": Door Closed is 0 (critical 1:) (and 1 more) | "), std::string::npos) << host.out;
  // The output is cleared on each pass, so what is checked here comes from the last case. The
  // Nagios case has to stay at the end of the table. The critical value leads the first line and
  // the warning is counted as "1 more" and follows on a line of its own.
  EXPECT_NE(host.out.find("\nAlarm is 1 (warning ~:0)\n"), std::string::npos) << host.out;
}
