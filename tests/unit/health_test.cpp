/*
 * Checks how the health words of a profile turn into SZL reads, channels with limits, and closing
 * text. The small builders lay out raw SZL records, the fixture's constructor stores them in the
 * shared fake script under list ID and index, and RunWith drives a whole sensor or check run
 * against that script. Because the reads happen inside RunWith, a test that wants another answer,
 * a missing list or a failing call must change the script first. Afterwards it compares the host's
 * output, the channels, the trace or the recorded library calls.
 */
#include <gtest/gtest.h>

#include "run/health.h"
#include "run/run_kinds.h"
#include "unit/test_support.h"

using testing_support::CrLf;
using testing_support::ProbeTest;

namespace {

// Answers of a controller as the library hands them over, written from the
// record layouts of the lists.
fake::SzlScript ModeAnswer(std::uint8_t modeByte) {
  // The leading 20 is the record length and the 1 the record count, so the byte list has to stay
  // exactly 20 long. Byte 3 carries the present operating mode in its low half and the previous
  // one in its high half: 0x48 reads as RUN, 0x84 as STOP reached from RUN.
  return {20, 1, {0x51, 0x44, 0xFF, modeByte, 0, 0, 0, 0, 0, 0, 0, 0, 0x26, 0x12, 0x15, 0x13, 0x05, 0x00, 0x00, 0x03}};
}

// Builds one 28-byte record whose times are 16-bit numbers, high byte first. CycleAnswer(7, 23)
// leaves bytes 6 and 10 at zero and puts 0x07 in byte 7 and 0x17 in byte 11.
fake::SzlScript CycleAnswer(std::uint16_t last, std::uint16_t longest) {
  fake::SzlScript answer{28, 1, std::vector<std::uint8_t>(28, 0)};
  answer.data[0] = 0x11;  // OB1 active
  answer.data[1] = 0x03;
  answer.data[2] = 0x01;
  answer.data[3] = 0x01;  // OB 1
  answer.data[6] = static_cast<std::uint8_t>(last >> 8);
  answer.data[7] = static_cast<std::uint8_t>(last);
  answer.data[10] = static_cast<std::uint8_t>(longest >> 8);
  answer.data[11] = static_cast<std::uint8_t>(longest);
  return answer;
}

// LED records: id, on, flashing.
fake::SzlScript LedAnswer(std::vector<std::array<std::uint8_t, 3>> leds) {
  fake::SzlScript answer{4, static_cast<std::uint16_t>(leds.size()), {}};
  // The leading zero widens the ID to 16 bits, which brings each record to the announced four
  // bytes: {0x04, 1, 0} becomes 00 04 01 00.
  for (const auto& led : leds) answer.data.insert(answer.data.end(), {0x00, led[0], led[1], led[2]});
  return answer;
}

fake::SzlScript ConnectionAnswer(std::uint16_t free) {
  fake::SzlScript answer{40, 1, std::vector<std::uint8_t>(40, 0)};
  answer.data[1] = 1;
  // The number of free connections is split high byte first, so 14 becomes 00 0E in bytes 14 and
  // 15.
  answer.data[14] = static_cast<std::uint8_t>(free >> 8);
  answer.data[15] = static_cast<std::uint8_t>(free);
  return answer;
}

// Diagnostic entries: event ID and the stamp's BCD date and time (ms 0).
fake::SzlScript DiagnosticAnswer(std::vector<std::pair<std::uint16_t, std::array<std::uint8_t, 6>>> entries) {
  fake::SzlScript answer{20, static_cast<std::uint16_t>(entries.size()), {}};
  for (const auto& [id, stamp] : entries) {
    // The event ID comes first, high byte leading, so 0x4302 is stored as 43 02. The stamp fills
    // bytes 12 to 17 as year, month, day, hour, minute and second, and the whole must remain 20
    // bytes because that length is announced above and copied below.
    const std::uint8_t record[20] = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0xFF, 0x64,
                                     0, 0, 0, 0, 0, 0, 0, 0, stamp[0], stamp[1], stamp[2], stamp[3], stamp[4],
                                     stamp[5], 0x00, 0x01};
    answer.data.insert(answer.data.end(), record, record + 20);
  }
  return answer;
}

class HealthTest : public ProbeTest {
 protected:
  HealthTest() {
    // The controller's clock: 15.01.2024 13:05:09.
    auto& szl = fake::Script().szlAnswers;
    // Each key pairs a list ID with an index, and both have to match what the run asks for.
    szl[{0x0424, 0}] = ModeAnswer(0x48);
    szl[{0x0222, 1}] = CycleAnswer(7, 23);
    // LED 0x04 is lit, yet the healthy run reports 0 fault LEDs: a lit LED counts as a fault only
    // for certain IDs.
    szl[{0x0074, 0}] = LedAnswer({{0x01, 0, 0}, {0x04, 1, 0}, {0x0B, 0, 0}});
    szl[{0x0132, 1}] = ConnectionAnswer(14);
    szl[{0x01A0, 10}] = DiagnosticAnswer({{0x4302, {0x24, 0x01, 0x15, 0x12, 0x30, 0x00}},    // 35 minutes before
                                          {0x4301, {0x24, 0x01, 0x15, 0x11, 0x30, 0x00}}});  // 95 minutes before
  }
  // Runs the program's own path once and returns whether an ending is due. The profile and
  // parameters are set between connecting and StartOutput, and "/Check" anywhere in params selects
  // the check run instead of the sensor run.
  bool RunWith(const std::string& family, const std::string& healthWords, const std::string& params = "plant.prf") {
    StartConnectedRun(family);
    run.flavour = quelbar::OutputFlavour::ConText;
    run.parameterString = params;
    run.profile.Description = "Press 7";
    std::vector<std::string> unknown;
    run.profile.Health = quelbar::ParseHealthWords(healthWords, unknown);
    run.StartOutput();
    const bool endingDue =
        params.find("/Check") != std::string::npos ? quelbar::CheckRun(run) : quelbar::SensorRun(run);
    // The output has to be finished before the tests compare host.out as a whole.
    run.Output().Finish();
    return endingDue;
  }
  // The lines after the four timing channels.
  std::string AfterTimingChannels() const { return host.out.substr(host.out.find("Pdu_Response-Time")); }
};

}  // namespace

TEST(ParseHealthWords, WordsInAnyCaseSeparatedByBlanksOrCommas) {
  // The flags stand in the order state, cycle, leds, connections, diagnostics, mode; rows with
  // five flags leave mode at its default. Unknown words are expected in their order and original
  // spelling, so "LED" is reported although "leds" is a valid word.
  const struct {
    const char* text;
    quelbar::HealthChoice choice;
    std::vector<std::string> unknown;
  } cases[] = {
      {"", {}, {}},
      {"State", {true, false, false, false, false}, {}},
      {"leds, CYCLE", {false, true, true, false, false}, {}},
      {" connections,,diagnostics ", {false, false, false, true, true}, {}},
      {"All", {true, true, true, true, true}, {}},
      {"all,Statex, LED", {true, true, true, true, true}, {"Statex", "LED"}},
      {"MODE", {false, false, false, false, false, true}, {}},
      // All keeps its five items; Mode comes only by name, before or after it.
      {"Mode, All", {true, true, true, true, true, true}, {}},
      {"all mode", {true, true, true, true, true, true}, {}},
  };
  for (const auto& c : cases) {
    // A fresh vector for each case keeps unknown words of earlier rows out of the comparison.
    std::vector<std::string> unknown;
    const quelbar::HealthChoice choice = quelbar::ParseHealthWords(c.text, unknown);
    EXPECT_EQ(choice.state, c.choice.state) << c.text;
    EXPECT_EQ(choice.cycle, c.choice.cycle) << c.text;
    EXPECT_EQ(choice.leds, c.choice.leds) << c.text;
    EXPECT_EQ(choice.connections, c.choice.connections) << c.text;
    EXPECT_EQ(choice.diagnostics, c.choice.diagnostics) << c.text;
    EXPECT_EQ(choice.mode, c.choice.mode) << c.text;
    EXPECT_EQ(unknown, c.unknown) << c.text;
  }
}

TEST_F(HealthTest, AHealthyCpuGetsItsChannelsAfterTheSumAndTodaysClosingText) {
  ASSERT_TRUE(RunWith("S7-300", "All"));
  // The compared tail begins with the fourth timing line itself. Were that line missing, find
  // would return npos and substr would throw.
  EXPECT_EQ(AfterTimingChannels(),
            "Pdu_Response-Time 12, <Pdu Response-Time ( mSec)>\r\n" +
                CrLf({"ConText.CPU_Run 1, <CPU Run ()>", "ConText.Cycle_Time 7, <Cycle Time (ms)>",
                      "ConText.Cycle_Time_Max 23, <Cycle Time Max (ms)>", "ConText.Fault_LEDs 0, <Fault LEDs (#)>",
                      "ConText.Free_Connections 14, <Free Connections (#)>",
                      "ConText.Diagnostic_Events 1, <Diagnostic Events (#)>",
                      "# (SPS) Press 7: newest diagnostic event 0x4302 at 15.01.24 12:30:00", ""}));
  // The health reads come after the timed requests and before the disconnect.
  const auto& calls = fake::Script().calls;
  const auto firstHealth = std::find(calls.begin(), calls.end(), "Cli_ReadSZL 0x0424 0");
  // Without this stop firstHealth could be end(), and the order checks below would compare against
  // no real call.
  ASSERT_NE(firstHealth, calls.end());
  EXPECT_LT(std::find(calls.begin(), calls.end(), "Cli_ListBlocks"), firstHealth);
  EXPECT_GT(std::find(calls.begin(), calls.end(), "Cli_Disconnect"), firstHealth);
  EXPECT_EQ(fake::CallsTo("Cli_ReadSZL "),
            (std::vector<std::string>{"Cli_ReadSZL 0x0424 0", "Cli_ReadSZL 0x0222 1", "Cli_ReadSZL 0x0074 0",
                                      "Cli_ReadSZL 0x0132 1", "Cli_ReadSZL 0x01A0 10"}));
  const auto channels = run.Output().Channels();
  // Four timing channels plus six from health: CPU Run is at index 4, the two cycle times at 5 and
  // 6, then Fault LEDs, Free Connections and Diagnostic Events.
  ASSERT_EQ(channels.size(), 10u);
  // "1:" accepts 1 and above, so a CPU Run of 0 is an error; "~:0" accepts nothing above 0, so a
  // single fault LED is one.
  EXPECT_EQ(channels[4].error->text, "1:");
  EXPECT_EQ(channels[7].error->text, "~:0");
  EXPECT_EQ(channels[8].warning->text, "1:");
}

TEST_F(HealthTest, AStoppedCpuWithLitLedsSaysSoInTheClosingText) {
  fake::Script().szlAnswers[{0x0424, 0}] = ModeAnswer(0x84);  // from RUN to STOP (internal)
  // Four records give a count of 2. LED 0x05 is lit but is no fault LED, and BUS2F appears twice,
  // once flashing and once steady, yet is counted and named once.
  fake::Script().szlAnswers[{0x0074, 0}] = LedAnswer({{0x01, 1, 0}, {0x05, 1, 0}, {0x0C, 0, 2}, {0x0C, 1, 0}});
  ASSERT_TRUE(RunWith("S7-300", "State LEDs"));
  EXPECT_EQ(AfterTimingChannels(),
            "Pdu_Response-Time 12, <Pdu Response-Time ( mSec)>\r\n" +
                CrLf({"ConText.CPU_Run 0, <CPU Run ()>", "ConText.Fault_LEDs 2, <Fault LEDs (#)>",
                      "# (SPS) Press 7: CPU in STOP (internal); fault LEDs SF, BUS2F", ""}));
  const auto channels = run.Output().Channels();
  EXPECT_EQ(channels[4].errorMessage, "CPU not in RUN (STOP)");
  EXPECT_EQ(channels[5].errorMessage, "Fault LEDs lit: SF, BUS2F");
}

TEST_F(HealthTest, ItemsACpuDoesNotOfferAreLeftOutWithoutAFailure) {
  // An S7-1200: only the mode is offered.
  auto& szl = fake::Script().szlAnswers;
  // With four of the five lists gone, the run should produce the four timing channels and CPU Run,
  // five in all.
  szl.erase({0x0222, 1});
  szl.erase({0x0074, 0});
  szl.erase({0x0132, 1});
  szl.erase({0x01A0, 10});
  fake::Script().errorTexts[0x00C00000] = "CPU : Item not available";
  ASSERT_TRUE(RunWith("S7-1200", "All"));
  EXPECT_EQ(host.out.find("# Error"), std::string::npos) << host.out;
  ASSERT_EQ(run.Output().Channels().size(), 5u);
  EXPECT_EQ(run.Output().Channels()[4].name, "CPU Run");
  // The reason for leaving an item out is expected in the trace, while the sensor output carries
  // no error line for it.
  const auto trace = TraceLines();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "SPx Health LEDs --> not offered: CPU : Item not available"),
            trace.end());
}

TEST_F(HealthTest, AMalformedAnswerOrAFailedReadIsReportedAndTheRestStillWorks) {
  fake::Script().szlAnswers[{0x0222, 1}] = {28, 1, {0x11, 0x03}};  // two bytes of a 28-byte record
  // Results are used up call by call: the mode and cycle reads succeed, the third read, for the
  // LEDs, gets 0x6F, and later reads go back to their scripted answers. Changing the read order
  // would move the failure to another item.
  fake::Script().results["Cli_ReadSZL"] = {0, 0, 0x6F};            // the LED read fails on the line
  fake::Script().errorTexts[0x6F] = " TCP : Connection reset";
  ASSERT_TRUE(RunWith("S7-300", "All"));
  EXPECT_NE(host.out.find("# Error: Health Cycle: malformed answer: "), std::string::npos) << host.out;
  EXPECT_NE(host.out.find("# Error: Health LEDs: SPS TCP : Connection reset\r\n"), std::string::npos);
  std::vector<std::string> names;
  for (const auto& channel : run.Output().Channels()) names.push_back(channel.name);
  // Both cycle channels and Fault LEDs are absent, while the items read after the failure are
  // still there.
  EXPECT_EQ(names, (std::vector<std::string>{"Pdu Connection-Time", "Get Szl/Block-Listing", "Pdu Disconnect-Time",
                                             "Pdu Response-Time", "CPU Run", "Free Connections",
                                             "Diagnostic Events"}));
}

TEST_F(HealthTest, ALogoProfileSaysOnceThatItHasNoHealthData) {
  ASSERT_TRUE(RunWith("LOGO!", "All"));
  // Takes the first line with its line end, so the note has to come before any channel.
  EXPECT_EQ(host.out.substr(0, host.out.find("\r\n") + 2),
            CrLf({"# Note: Health items (SPS-Health.:) are not available for LOGO!"}));
  EXPECT_TRUE(fake::CallsTo("Cli_ReadSZL ").empty());
  EXPECT_EQ(run.Output().Channels().size(), 4u);
}

TEST_F(HealthTest, CheckRunPrintsOneLinePerItemAfterTodaysLines) {
  fake::Script().szlAnswers.erase({0x0132, 1});
  fake::Script().errorTexts[0x00C00000] = "CPU : Item not available";
  ASSERT_TRUE(RunWith("S7-300", "All", "plant.prf /Check"));
  // The comparison runs to the end of the output, so nothing may follow the health lines. Unlike
  // the sensor run, the check names an item that is not offered, with the reason.
  EXPECT_EQ(host.out.substr(host.out.find("* Max Bus Rate")),
            CrLf({"* Max Bus Rate......:  12000 K-Bps", "* Health State.........:  RUN",
                  "* Health Cycle.........:  last 7 ms, longest 23 ms", "* Health LEDs..........:  no fault LED lit",
                  "* Health Connections...:  not offered (CPU : Item not available)",
                  "* Health Diagnostics...:  1 in the last 60 minutes; newest event 0x4302 at 15.01.24 12:30:00"}));
}

TEST_F(HealthTest, WithoutTheKeyNothingIsRead) {
  // An empty word list selects no item, which leaves just the four timing channels.
  ASSERT_TRUE(RunWith("S7-300", ""));
  EXPECT_TRUE(fake::CallsTo("Cli_ReadSZL ").empty());
  EXPECT_EQ(run.Output().Channels().size(), 4u);
}
