// Process values end to end: the built probe reads known contents of the
// simulated controller, and each flavour carries them byte for byte (only the
// timing values are masked); a missing DB, a LOGO!'s V memory and the check
// run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/xml_check.h"
#include "e2e/e2e_support.h"

using e2e::PlcSim;
using e2e::RunProbe;
using e2e::XmlResult;
using testing_support::TempDir;

namespace {

// The controller's contents. plcsim serves timer and counter n from the two
// bytes at n / 2 of its area: "TM 2" holds T4 and T5, "CT 3" C6 and C7.
const char* const kContents =
    "MK 0 05\n"                               // M0.0 1, M0.1 0, M0.2 1
    "MK 1 FE 41 80 FF\n"                      // MB1 254, MB2 'A', MB3 -128, MB4 255
    "MK 10 FF FE 80 00 FF FF\n"               // MW10, MW12, MW14
    "MK 20 FF FF FF FF 80 00 00 00 80 00 00 01\n"  // MD20, MD24, MD28
    "DB5 0 42 F6 A4 5A C2 F6 A4 5A BD CC CC CD\n"  // 123.321, -123.321, -0.1
    "DB5 12 01\n"
    "PE 4 2A\n"
    "PA 6 01 23\n"
    "TM 2 21 23\n"  // S5TIME base 1 s, 123
    "CT 3 09 99\n";
// DB5 gets 64 bytes, so DBD8 and DBX12.0 lie inside it and DBW100 lies beyond its end; no DB9 is
// set up. AMissingDbAndAnAddressOutOfRange gets its two different errors from exactly these
// limits, so a larger DB5 or an added DB9 would change what it tests.
const std::vector<std::string> kPlcOptions = {"--areas", "PE,PA,MK,TM,CT", "--db", "5:64"};

// Every type, English and German mnemonics, any case, with units and ranges.
const char* const kValueLines =
    "SPS-Value..: M0.0;; Running\r\n"
    "SPS-Value..: m0.1; bool; Stopped\r\n"
    "SPS-Value..: MB1; BYTE; Mode\r\n"
    "SPS-Value..: MB2; CHAR; Letter\r\n"
    "SPS-Value..: MB3; SINT; Offset; ; -100:100\r\n"
    "SPS-Value..: MB4; USINT; Steps\r\n"
    "SPS-Value..: MW10; WORD; Status\r\n"
    "SPS-Value..: MW12; INT; Torque; Nm; -1000:1000; ~:5000\r\n"
    "SPS-Value..: MW14; UINT; Speed; rpm; 10\r\n"
    "SPS-Value..: MD20; DWORD; Flags\r\n"
    "SPS-Value..: MD24; DINT; Position\r\n"
    "SPS-Value..: MD28; UDINT; Pieces\r\n"
    "SPS-Value..: DB5.DBD0; REAL; Level; m; 10:; @0:5\r\n"
    "SPS-Value..: %DB5.DBD4; REAL; Temperature; °C; ~:100; 200\r\n"
    "SPS-Value..: db5.dbd8; Real; Drift; ; 10:20\r\n"
    "SPS-Value..: DB5.DBX12.0;; Valve\r\n"
    "SPS-Value..: EB4; BYTE; Inputs\r\n"
    "SPS-Value..: I4.1;; In 1\r\n"
    "SPS-Value..: QB7; BYTE; Outputs\r\n"
    "SPS-Value..: AW6; S5TIME; Delay; ms\r\n"
    "SPS-Value..: T4;; Timer; ms\r\n"
    "SPS-Value..: Z6;; Count\r\n"
    "SPS-Value..: C7; COUNTER; Count 2\r\n";

// A timing channel of the Xml document, "#" as its value.
std::string XmlTiming(const std::string& name) { return XmlResult(name, " mSec", "#"); }

// The channel that counts a run's failures, in the documents of profiles with the newer keys.
std::string XmlFailures(int count) {
  // With a maximum of 0, a count of 0 stays within the limit and a count of 1 already makes PRTG
  // warn. The unit "#" is not " mSec", so MaskTimings leaves this number in the document and the
  // tests compare it exactly.
  return XmlResult("Failures", "#", std::to_string(count),
                   "<LimitMode>1</LimitMode>\r\n<LimitMaxWarning>0</LimitMaxWarning>\r\n"
                   "<LimitWarningMsg>Failures in this scan: see the sensor's message</LimitWarningMsg>\r\n");
}


// PRTG's limit tags ("MinWarning" for LimitMinWarning, ...), in their order.
std::string Limits(const std::vector<std::pair<std::string, std::string>>& limits) {
  // The pairs are written in the order the caller gives them, since the documents are compared as
  // whole strings: {"MinWarning", "-100"} becomes <LimitMinWarning>-100</LimitMinWarning>. A bound
  // that is absent from the profile's range must be left out of the list, not passed as an empty
  // value.
  std::string tags = "<LimitMode>1</LimitMode>\r\n";
  for (const auto& [tag, value] : limits) tags += "<Limit" + tag + ">" + value + "</Limit" + tag + ">\r\n";
  return tags;
}

// The document with the value of every timing channel (unit " mSec") masked
// as "#"; the masked values in their order.
std::string MaskTimings(const std::string& document, std::vector<long>& values) {
  // The unit's leading blank is what tells a timing channel from a process value: "Delay" and
  // "Timer" carry "ms" from the profile, so their numbers stay visible and are compared.
  return e2e::MaskValues(document, values, "<CustomUnit> mSec</CustomUnit>\r\n<Value>");
}

// Statistic and ConText: the number of every timing channel's line as "#".
std::string MaskTimingLines(const std::string& text, std::vector<long>& values) {
  // The text is rebuilt line by line, and the masked numbers are appended to the caller's vector,
  // which is not cleared here. A caller that uses one vector for several documents has to empty it
  // in between.
  std::string masked;
  std::string previous;
  for (const std::string& line : e2e::CrLfLines(text)) {
    std::string shown = line;
    // A ConText line holds its number and its unit together, so the line itself shows whether it
    // is a timing: its last 8 characters are "( mSec)>". The size test comes before the
    // subtraction, which would wrap around on a shorter line.
    const bool context = line.rfind("ConText.", 0) == 0 && line.size() > 8 &&
                         line.compare(line.size() - 8, 8, "( mSec)>") == 0;
    // A Statistic line holds only the number; its unit stands at the end of the Message line
    // directly above it. That is why the loop remembers the previous line.
    const bool statistic = line.rfind("Statistic.", 0) == 0 && previous.size() > 7 &&
                           previous.compare(previous.size() - 7, 7, "( mSec)") == 0;
    if (context) {
      // The key has its blanks replaced by "_", so the first blank is the one before the number.
      // In "ConText.Get_Values 12, <Get Values ( mSec)>" the blank is at 18 and the comma at 21,
      // which leaves 21 - 18 - 1 = 2 digits. Text that is no number makes std::stol throw, and the
      // test fails.
      const std::size_t blank = line.find(' ');
      const std::size_t comma = line.find(", <");
      values.push_back(std::stol(line.substr(blank + 1, comma - blank - 1)));
      shown = line.substr(0, blank + 1) + "#" + line.substr(comma);
    } else if (statistic) {
      // Two characters are skipped, the colon and its blank: "Statistic.Get_Values: 12" gives 12
      // and is shown as "Statistic.Get_Values: #".
      const std::size_t colon = line.find(": ");
      values.push_back(std::stol(line.substr(colon + 2)));
      shown = line.substr(0, colon + 2) + "#";
    }
    masked += shown + "\r\n";
    // The line is kept as it was read, before masking, because the next round looks for the unit
    // at its end.
    previous = line;
  }
  return masked;
}

// The timing values of a run: the four of today, then "Get Values", which is
// not part of the sum.
void ExpectTimings(const std::vector<long>& values) {
  // The size is asserted first because the lines below index up to values[4]. A failed ASSERT
  // leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_EQ(values.size(), 5u);
  for (long value : values) EXPECT_GE(value, 0);
  // The values stand in the order of the document: connection, reading, disconnection, then their
  // sum. Times of 3, 5 and 1 need a fourth of 9, to the millisecond, so the sum has to be made
  // from the numbers shown and not measured or rounded separately.
  EXPECT_EQ(values[3], values[0] + values[1] + values[2]);
  // The sum already holds the first three times, so adding "Get Values" gives the whole run: 9 and
  // 4 make 13 ms. The bound of one second is for a controller simulated on the same machine.
  EXPECT_LT(values[3] + values[4], 1000);
}

// Each test gets a fresh folder that holds the contents file, the profile and what the probe
// writes. The order of calls is fixed: StartPlc first, because the profile needs the simulator's
// address, then plant.prf, then Probe as often as wanted. The test must keep the returned pointer
// for as long as it scans, since the simulator belongs to it.
class ValuesEndToEnd : public ::testing::Test {
 protected:
  // plcsim with the known contents and these options.
  std::unique_ptr<PlcSim> StartPlc(const std::vector<std::string>& options, const std::string& contents) {
    // The file is written before the simulator is created, which is given only its path. A second
    // call in one test would write over the first one's file.
    dir.Write("contents.txt", contents);
    std::vector<std::string> all = options;
    all.insert(all.end(), {"--values", dir.File("contents.txt")});
    return std::make_unique<PlcSim>(all);
  }
  // The flavour goes to the probe through the environment and not through the profile, so a test
  // scans the same plant.prf in several forms without rewriting it. Further arguments such as
  // "/Check" follow the two profile names.
  e2e::ProcessResult Probe(const std::string& flavour, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"plant.prf", "Profiler.Prf"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunProbe(dir.path(), arguments, {{"QUELBAR_OUTPUT", flavour}});
  }
  TempDir dir;
};

}  // namespace

TEST_F(ValuesEndToEnd, EveryTypeInEveryFlavour) {
  // The contents are chosen at the edges of the types, so that a wrong sign or width shows: FF FE
  // as WORD is 65534, 80 00 as INT is -32768, FF FF as UINT is 65535 and 80 00 00 01 as UDINT is
  // 2147483649. Input byte 2A is 42 and has bit 1 set, hence I4.1 is 1.
  const auto plc = StartPlc(kPlcOptions, kContents);
  dir.Write("plant.prf", e2e::Profile(plc->address(), "S7-300", kValueLines));

  // Xml: each value a channel after the timing channels, REALs marked as
  // floats, the ranges PRTG can express as limit tags (not "@0:5").
  auto result = Probe("Xml");
  // Several values lie outside their ranges, yet the exit code is 0: in this form the ranges
  // travel as limit tags and PRTG does the judging. The Nagios run further down judges the same
  // values itself and ends with 2.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<long> timings;
  // The float mark stands before the limit tags, so it is put in front of Limits wherever a REAL
  // has both.
  const std::string real = "<Float>1</Float>\r\n";
  // A range becomes only the tags it has bounds for: "10:" gives MinWarning alone, "~:100"
  // MaxWarning alone, and a plain "200" means 0 to 200 and gives both MinError and MaxError. The
  // times follow from S5TIME: 01 23 is 123 steps of 10 ms, so 1230, and 21 23 is 123 steps of 1 s,
  // so 123000. Both counters read 09 99 as decimal digits, so 999.
  EXPECT_EQ(
      MaskTimings(result.out, timings),
      "\r\n<Prtg>\r\n" + XmlTiming("Pdu Connection-Time") + XmlTiming("Get Szl/Block-Listing") +
          XmlTiming("Pdu Disconnect-Time") + XmlTiming("Pdu Response-Time") + XmlTiming("Get Values") +
          XmlResult("Running", "", "1") + XmlResult("Stopped", "", "0") + XmlResult("Mode", "", "254") +
          XmlResult("Letter", "", "65") +
          XmlResult("Offset", "", "-128", Limits({{"MinWarning", "-100"}, {"MaxWarning", "100"}})) +
          XmlResult("Steps", "", "255") + XmlResult("Status", "", "65534") +
          XmlResult("Torque", "Nm", "-32768",
                    Limits({{"MinWarning", "-1000"}, {"MaxWarning", "1000"}, {"MaxError", "5000"}})) +
          XmlResult("Speed", "rpm", "65535", Limits({{"MinWarning", "0"}, {"MaxWarning", "10"}})) +
          XmlResult("Flags", "", "4294967295") + XmlResult("Position", "", "-2147483648") +
          XmlResult("Pieces", "", "2147483649") +
          XmlResult("Level", "m", "123.321", real + Limits({{"MinWarning", "10"}})) +
          XmlResult("Temperature", "°C", "-123.321",
                    real + Limits({{"MaxWarning", "100"}, {"MinError", "0"}, {"MaxError", "200"}})) +
          XmlResult("Drift", "", "-0.1", real + Limits({{"MinWarning", "10"}, {"MaxWarning", "20"}})) +
          XmlResult("Valve", "", "1") + XmlResult("Inputs", "", "42") + XmlResult("In 1", "", "1") +
          XmlResult("Outputs", "", "35") + XmlResult("Delay", "ms", "1230") + XmlResult("Timer", "ms", "123000") +
          XmlResult("Count", "", "999") + XmlResult("Count 2", "", "999") + XmlFailures(0) +
          "\r\n<Text>(SPS) Press 7: System Informations / Responses</Text>\r\n\r\n</Prtg>\r\n\r\n")
      << result.out;
  ExpectTimings(timings);
  EXPECT_TRUE(testing_support::WellFormedXml(result.out));

  // The line forms carry the same values; the documents judge nothing.
  const std::vector<std::pair<std::string, std::string>> shown = {
      {"Running", "1 ()"},          {"Stopped", "0 ()"},        {"Mode", "254 ()"},
      {"Letter", "65 ()"},          {"Offset", "-128 ()"},      {"Steps", "255 ()"},
      {"Status", "65534 ()"},       {"Torque", "-32768 (Nm)"},  {"Speed", "65535 (rpm)"},
      {"Flags", "4294967295 ()"},   {"Position", "-2147483648 ()"}, {"Pieces", "2147483649 ()"},
      {"Level", "123.321 (m)"},     {"Temperature", "-123.321 (°C)"}, {"Drift", "-0.1 ()"},
      {"Valve", "1 ()"},            {"Inputs", "42 ()"},        {"In 1", "1 ()"},
      {"Outputs", "35 ()"},         {"Delay", "1230 (ms)"},     {"Timer", "123000 (ms)"},
      {"Count", "999 ()"},          {"Count 2", "999 ()"},
  };
  const std::vector<std::string> timingNames = {"Pdu Connection-Time", "Get Szl/Block-Listing", "Pdu Disconnect-Time",
                                                "Pdu Response-Time", "Get Values"};
  // The name is taken by value and changed in the copy. Blanks and slashes become "_" and hyphens
  // stay: "Get Szl/Block-Listing" turns into "Get_Szl_Block-Listing".
  const auto key = [](std::string name) {
    for (char& c : name) {
      if (c == ' ' || c == '/') c = '_';
    }
    return name;
  };
  // Both expected texts are built from the same two lists, so a value cannot be expected
  // differently in the two forms. The order of the lists is the order of the output: timings
  // first, then the values as in the profile.
  std::string statistic;
  std::string context;
  for (const std::string& name : timingNames) {
    statistic += "Message." + key(name) + ": " + name + " ( mSec)\r\nStatistic." + key(name) + ": #\r\n\r\n";
    context += "ConText." + key(name) + " #, <" + name + " ( mSec)>\r\n";
  }
  for (const auto& [name, text] : shown) {
    // The text is split at its first blank: "-32768 (Nm)" gives the number "-32768" and the unit
    // "(Nm)". A value without a unit still has "()", so there is always a blank to split at.
    const std::string number = text.substr(0, text.find(' '));
    const std::string unit = text.substr(text.find(' ') + 1);
    statistic += "Message." + key(name) + ": " + name + " " + unit + "\r\nStatistic." + key(name) + ": " + number +
                 "\r\n\r\n";
    context += "ConText." + key(name) + " " + number + ", <" + name + " " + unit + ">\r\n";
  }
  const std::string closing = "# (SPS) Press 7: System Informations / Responses\r\n\r\n";
  const std::pair<std::string, std::string> lineForms[] = {{"Statistic", statistic + closing},
                                                           {"ConText", context + closing}};
  for (const auto& [flavour, expected] : lineForms) {
    result = Probe(flavour);
    EXPECT_EQ(result.exitCode, 0) << flavour;
    // Without this the five numbers of the run before would still be in the vector, and
    // ExpectTimings would count ten.
    timings.clear();
    EXPECT_EQ(MaskTimingLines(result.out, timings), expected) << flavour << "\n" << result.out;
    ExpectTimings(timings);
  }

  // Nagios: the verdict from the ranges, every value as performance data with
  // its ranges written the short way.
  result = Probe("Nagios");
  // Exit code 2 is the plugin convention's CRITICAL. One value is enough for it: Temperature at
  // -123.321 is below the 0 at which the critical range "200" begins. Torque at -32768 breaks only
  // its warning range, since "~:5000" has no lower bound, and Level at 123.321 is outside the
  // "@0:5" that would alert.
  EXPECT_EQ(result.exitCode, 2) << result.out;
  const std::vector<std::string> lines = e2e::PluginLines(result.out);
  // The first line names the critical value, and the four values in warning follow on lines of
  // their own, which makes five. The assertion also protects the indexing below.
  ASSERT_EQ(lines.size(), 5u) << result.out;
  const std::size_t bar = lines[0].find(" | ");
  ASSERT_NE(bar, std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(0, bar), "S7 CRITICAL - Press 7: Temperature is -123.321 (critical 200) (and 4 more)");
  std::string perfdata = lines[0].substr(bar + 3);
  timings.clear();
  // Each timing is found by its quoted label and cut out up to the "ms" behind it. Replacing the
  // number changes the length of the string, which does no harm because the next search starts
  // again from the beginning.
  for (const std::string& name : timingNames) {
    const std::string label = "'" + name + "'=";
    const std::size_t start = perfdata.find(label);
    ASSERT_NE(start, std::string::npos) << name;
    const std::size_t number = start + label.size();
    const std::size_t end = perfdata.find("ms", number);
    timings.push_back(std::stol(perfdata.substr(number, end - number)));
    perfdata.replace(number, end - number, "#");
  }
  ExpectTimings(timings);
  // The short way drops a lower bound of 0: "@0:5" is written "@5", and "10" stays "10". An empty
  // warning or critical field at the end is left off. The units Nm, rpm, m, °C and ms of the
  // profile do not appear here, while the timing channels do carry their ms.
  EXPECT_EQ(perfdata,
            "'Pdu Connection-Time'=#ms 'Get Szl/Block-Listing'=#ms 'Pdu Disconnect-Time'=#ms "
            "'Pdu Response-Time'=#ms 'Get Values'=#ms 'Running'=1 'Stopped'=0 'Mode'=254 'Letter'=65 "
            "'Offset'=-128;-100:100 'Steps'=255 'Status'=65534 'Torque'=-32768;-1000:1000;~:5000 "
            "'Speed'=65535;10 'Flags'=4294967295 'Position'=-2147483648 'Pieces'=2147483649 "
            "'Level'=123.321;10:;@5 'Temperature'=-123.321;~:100;200 'Drift'=-0.1;10:20 'Valve'=1 'Inputs'=42 "
            "'In 1'=1 'Outputs'=35 'Delay'=1230 'Timer'=123000 'Count'=999 'Count 2'=999");
  // These lines follow the order of the profile, not the size of the deviation. Temperature is
  // missing because the first line has already named it.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"Offset is -128 (warning -100:100)", "Torque is -32768 (warning -1000:1000)",
                                      "Speed is 65535 (warning 10)", "Drift is -0.1 (warning 10:20)"}));
}

TEST_F(ValuesEndToEnd, EveryTypeInTheCheckRun) {
  const auto plc = StartPlc(kPlcOptions, kContents);
  dir.Write("plant.prf", e2e::Profile(plc->address(), "S7-300", kValueLines));
  const auto result = Probe("Xml", {"/Check"});
  EXPECT_EQ(result.exitCode, 0);
  const std::size_t first = result.out.find("* Value ");
  ASSERT_NE(first, std::string::npos) << result.out;
  // The bus rate line is 34 characters long with its line end, so finding it at first - 34 shows
  // that the values follow it directly, with nothing in between.
  EXPECT_EQ(result.out.rfind("* Max Bus Rate......:  187 K-Bps\r\n", first), first - 34) << result.out;
  // The address is shown as the profile writes it, "m0.1" or "%DB5.DBD4", while the type is shown
  // in capitals. Where the profile names no type, the address decides: M0.0 is read as BOOL, T4 as
  // S5TIME and Z6 as COUNTER.
  EXPECT_EQ(e2e::CrLfLines(result.out.substr(first)),
            (std::vector<std::string>{
                "* Value Running:  M0.0 BOOL = 1", "* Value Stopped:  m0.1 BOOL = 0", "* Value Mode:  MB1 BYTE = 254",
                "* Value Letter:  MB2 CHAR = 65", "* Value Offset:  MB3 SINT = -128", "* Value Steps:  MB4 USINT = 255",
                "* Value Status:  MW10 WORD = 65534", "* Value Torque:  MW12 INT = -32768 Nm",
                "* Value Speed:  MW14 UINT = 65535 rpm", "* Value Flags:  MD20 DWORD = 4294967295",
                "* Value Position:  MD24 DINT = -2147483648", "* Value Pieces:  MD28 UDINT = 2147483649",
                "* Value Level:  DB5.DBD0 REAL = 123.321 m", "* Value Temperature:  %DB5.DBD4 REAL = -123.321 °C",
                "* Value Drift:  db5.dbd8 REAL = -0.1", "* Value Valve:  DB5.DBX12.0 BOOL = 1",
                "* Value Inputs:  EB4 BYTE = 42", "* Value In 1:  I4.1 BOOL = 1", "* Value Outputs:  QB7 BYTE = 35",
                "* Value Delay:  AW6 S5TIME = 1230 ms", "* Value Timer:  T4 S5TIME = 123000 ms",
                "* Value Count:  Z6 COUNTER = 999", "* Value Count 2:  C7 COUNTER = 999",
                "* In short: the controller answered and was looked at; no failures; no set-up hints"}));
}

// A DB the controller does not have and an address beyond a DB's end: those
// channels are left out and reported, the others still read and written.
TEST_F(ValuesEndToEnd, AMissingDbAndAnAddressOutOfRange) {
  // The two bad addresses stand between two good ones, so the test also shows that a failed item
  // neither stops nor shifts the values after it.
  const auto plc = StartPlc(kPlcOptions, kContents);
  dir.Write("plant.prf", e2e::Profile(plc->address(), "S7-300",
                                      "SPS-Value..: MW10; WORD; Status\r\n"
                                      "SPS-Value..: DB9.DBW0; INT; Tank\r\n"
                                      "SPS-Value..: DB5.DBW100; INT; Far\r\n"
                                      "SPS-Value..: DB5.DBD0; REAL; Level; m\r\n"));
  auto result = Probe("Xml");
  // Two values failed and the exit code is still 0: the failures reach PRTG through the Failures
  // channel, whose count of 2 is above its limit of 0, and through the message text.
  EXPECT_EQ(result.exitCode, 0);
  std::vector<long> timings;
  // The error lines stand where the reading happened, before the disconnection, as plain text
  // between the channels; the document stays well-formed. The failed values get no channel at all,
  // not one with a 0 that could be taken for a reading.
  EXPECT_EQ(MaskTimings(result.out, timings),
            "\r\n<Prtg>\r\n" + XmlTiming("Pdu Connection-Time") + XmlTiming("Get Szl/Block-Listing") +
                "# Error: Value Tank: SPS CPU : Item not available\r\n"
                "# Error: Value Far: SPS CPU : Address out of range\r\n" +
                XmlTiming("Pdu Disconnect-Time") + XmlTiming("Pdu Response-Time") + XmlTiming("Get Values") +
                XmlResult("Status", "", "65534") + XmlResult("Level", "m", "123.321", "<Float>1</Float>\r\n") +
                XmlFailures(2) +
                "\r\n<Text>(SPS) Press 7: 2 failures: Value Tank: SPS CPU : Item not available; Value Far: SPS CPU : "
                "Address out of range</Text>\r\n\r\n</Prtg>\r\n\r\n");
  ExpectTimings(timings);
  EXPECT_TRUE(testing_support::WellFormedXml(result.out));
  const std::string trace = testing_support::ReadFile(dir.File("Profiler.Trc"));
  // All four addresses go out in one call, and that call counts as OK although two of its items
  // fail. Success is therefore judged item by item, and the trace names the failed ones
  // separately.
  EXPECT_NE(trace.find(" SPS Values: 4 in 1 multi-read call\r\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" SPS Multiread values 1-4: OK\r\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" SPx Value Tank --> SPS CPU : Item not available\r\n"), std::string::npos) << trace;

  result = Probe("Nagios");
  // Without any range in the profile the verdict comes from the failures alone, and they make a
  // WARNING (1), not a CRITICAL. The text names the first and counts the rest: 2 failures give
  // "and 1 more".
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out.rfind("S7 WARNING - Press 7: Value Tank: SPS CPU : Item not available (and 1 more) | ", 0), 0u)
      << result.out;

  result = Probe("Xml", {"/Check"});
  const std::size_t failures = result.out.find("* SPS Function.......:  Value Tank failed...");
  ASSERT_NE(failures, std::string::npos) << result.out;
  // The failed values appear twice, first in the list of failures and then in their place among
  // the values, with the reason. Comparing up to the end of the output also holds the closing line
  // to its count of 2.
  EXPECT_EQ(result.out.substr(failures),
            "* SPS Function.......:  Value Tank failed...\r\n"
            "* SPS Function.......:  Value Far failed...\r\n"
            "* Value Status:  MW10 WORD = 65534\r\n"
            "* Value Tank:  DB9.DBW0 INT failed (CPU : Item not available)\r\n"
            "* Value Far:  DB5.DBW100 INT failed (CPU : Address out of range)\r\n"
            "* Value Level:  DB5.DBD0 REAL = 123.321 m\r\n"
            "* In short: the controller answered and was looked at; 2 failures; no set-up hints, see above\r\n");
}

// A LOGO! 0BA8: V memory is DB1; inputs, outputs and flags at their offsets.
TEST_F(ValuesEndToEnd, ALogoWithVMemory) {
  // The bytes are chosen so that each bit and width can be told apart: 05 sets bits 0 and 2, so I1
  // and I3 are on and I2 is off; 80 sets only bit 7; 01 F4 is 500 and FF 38 as INT is -200. The
  // four bytes at 10 are read in several ways: 12 is 18, 34 is 52, all four are 305419896, and 56
  // 78 through DB1.DBW12 is 22136.
  const auto plc = StartPlc({"--db", "1:1470"},
                            "DB1 1024 05\n"     // I1 and I3
                            "DB1 1032 01 F4\n"  // AI1 500
                            "DB1 1064 02\n"     // Q2
                            "DB1 1104 80\n"     // M8
                            "DB1 1118 FF 38\n"  // AM1 -200
                            "DB1 10 12 34 56 78\n");
  dir.Write("plant.prf", e2e::Profile(plc->address(), "LOGO!",
                                      "SPS-Value..: V1024.0;; I1\r\n"
                                      "SPS-Value..: V1024.1;; I2\r\n"
                                      "SPS-Value..: V1024.2;; I3\r\n"
                                      "SPS-Value..: VW1032; WORD; AI1\r\n"
                                      "SPS-Value..: V1064.1;; Q2\r\n"
                                      "SPS-Value..: V1104.7;; M8\r\n"
                                      "SPS-Value..: VW1118; INT; AM1; ; -100:100\r\n"
                                      "SPS-Value..: VB10; BYTE; VB10\r\n"
                                      "SPS-Value..: V11; BYTE; VB11\r\n"
                                      "SPS-Value..: VD10; DWORD; VD10\r\n"
                                      "SPS-Value..: DB1.DBW12; WORD; DB1 Word\r\n"));
  auto result = Probe("ConText");
  // AM1 at -200 is outside its range of -100:100, but this form does not judge values, so the scan
  // still ends with 0.
  EXPECT_EQ(result.exitCode, 0);
  std::vector<long> timings;
  // On a LOGO! the second timing is "Get Digital In/Outputs" in place of the block listing. The
  // number and order of the timings stay the same, so ExpectTimings serves here too.
  EXPECT_EQ(MaskTimingLines(result.out, timings),
            "ConText.Pdu_Connection-Time #, <Pdu Connection-Time ( mSec)>\r\n"
            "ConText.Get_Digital_In_Outputs #, <Get Digital In/Outputs ( mSec)>\r\n"
            "ConText.Pdu_Disconnect-Time #, <Pdu Disconnect-Time ( mSec)>\r\n"
            "ConText.Pdu_Response-Time #, <Pdu Response-Time ( mSec)>\r\n"
            "ConText.Get_Values #, <Get Values ( mSec)>\r\n"
            "ConText.I1 1, <I1 ()>\r\n"
            "ConText.I2 0, <I2 ()>\r\n"
            "ConText.I3 1, <I3 ()>\r\n"
            "ConText.AI1 500, <AI1 ()>\r\n"
            "ConText.Q2 1, <Q2 ()>\r\n"
            "ConText.M8 1, <M8 ()>\r\n"
            "ConText.AM1 -200, <AM1 ()>\r\n"
            "ConText.VB10 18, <VB10 ()>\r\n"
            "ConText.VB11 52, <VB11 ()>\r\n"
            "ConText.VD10 305419896, <VD10 ()>\r\n"
            "ConText.DB1_Word 22136, <DB1 Word ()>\r\n"
            "# (SPS) Press 7: System Informations / Responses\r\n\r\n")
      << result.out;
  ExpectTimings(timings);

  result = Probe("Xml", {"/Check"});
  EXPECT_EQ(result.exitCode, 0);
  // The whole output is compared, so the three area readings come before the values and nothing
  // else may appear. V11 with the type BYTE is read as a whole byte although its address has no
  // "B".
  EXPECT_EQ(result.out,
            "* SPS Digital-Input....:  Reading is OK\r\n"
            "* SPS Digital-Output.:  Reading is OK\r\n"
            "* SPS Merker(s)........:  Reading is OK\r\n"
            "* Value I1:  V1024.0 BOOL = 1\r\n* Value I2:  V1024.1 BOOL = 0\r\n* Value I3:  V1024.2 BOOL = 1\r\n"
            "* Value AI1:  VW1032 WORD = 500\r\n* Value Q2:  V1064.1 BOOL = 1\r\n* Value M8:  V1104.7 BOOL = 1\r\n"
            "* Value AM1:  VW1118 INT = -200\r\n* Value VB10:  VB10 BYTE = 18\r\n* Value VB11:  V11 BYTE = 52\r\n"
            "* Value VD10:  VD10 DWORD = 305419896\r\n* Value DB1 Word:  DB1.DBW12 WORD = 22136\r\n"
            "* In short: the controller answered and was looked at; no failures; no set-up hints\r\n");
}

// Names as people write them, in a profile saved partly in Windows-1252: the
// plugin output is UTF-8, every label is read back by Monitoring::Plugin as
// the name with only "'", "=" and "::" replaced, and the texts stay on their
// lines.
TEST_F(ValuesEndToEnd, NamesWithQuotesSignsAndUmlautsInThePluginForm) {
  const auto plc = StartPlc(kPlcOptions, kContents);
  // The bytes C3 BC are "ü" in UTF-8, while a lone E4 is "ä" and a lone B0 the degree sign in
  // Windows-1252; the Description mixes both encodings within one line. The literals are split
  // after some escapes because a hex escape takes in every hex digit that follows, and the "d" or
  // "C" behind it would become part of the number.
  dir.Write("plant.prf", "IP-Addr....: " + plc->address() +
                             "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\nSPS-ConTyp.: PG\r\n"
                             "Description: Halle 'S\xC3\xBC" "d' = \"B|2\" W\xE4rme\r\n"
                             "SPS-Value..: MW10; INT; Tank 'A' = B; ; 0:100\r\n"
                             "SPS-Value..: MW12; INT; Pipe | \"north\"\r\n"
                             "SPS-Value..: MB1; BYTE; F\xC3\xBCllstand; %\r\n"
                             "SPS-Value..: MB2; BYTE; W\xE4rme \xB0" "C; \xB0" "C; ; ~:50\r\n"
                             "SPS-Value..: MW14; INT; Motor::Speed\r\n");
  const auto result = Probe("Nagios");
  // MB2 holds 41, which is 65 and above the critical "~:50", so the scan ends with 2. MW10 read as
  // INT is -2, below 0:100, and adds the one warning.
  EXPECT_EQ(result.exitCode, 2) << result.out;
  const std::vector<std::string> lines = e2e::PluginLines(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  const std::size_t bar = lines[0].find(" | ");
  ASSERT_NE(bar, std::string::npos) << lines[0];
  // The "|" of the Description becomes a blank, since the first "|" of a plugin line is where the
  // performance data begins. Quotes and "=" have no such meaning in the text and stay.
  EXPECT_EQ(lines[0].substr(0, bar),
            "S7 CRITICAL - Halle 'S\xC3\xBC" "d' = \"B 2\" W\xC3\xA4rme: W\xC3\xA4rme \xC2\xB0" "C is 65 (critical ~:50) "
            "(and 1 more)");
  // In a label the quote becomes a typographic one (E2 80 99), "=" becomes "_" and "::" becomes
  // ":_". A "|" may stay here because the performance data has already begun. The two semicolons
  // before "~:50" mark an empty warning range.
  EXPECT_EQ(lines[0].substr(lines[0].find(" 'Tank ")),
            " 'Tank \xE2\x80\x99" "A\xE2\x80\x99 _ B'=-2;100 'Pipe | \"north\"'=-32768 'F\xC3\xBCllstand'=254% "
            "'W\xC3\xA4rme \xC2\xB0" "C'=65;;~:50 'Motor:_Speed'=-1");
  EXPECT_EQ(lines[1], "Tank 'A' = B is -2 (warning 0:100)");

  const std::vector<std::string> items = e2e::PluginPerfdata(result.out, result.exitCode);
  // Ten items are the five timings and the five values. The comparison below skips the timings,
  // whose numbers differ from run to run; a label split in two by a stray sign would change the
  // count. The tabs separate label, value, unit, warning and critical range, then two more fields
  // that are empty here.
  ASSERT_EQ(items.size(), 10u) << result.out;
  EXPECT_EQ(std::vector<std::string>(items.begin() + 5, items.end()),
            (std::vector<std::string>{"Tank \xE2\x80\x99" "A\xE2\x80\x99 _ B\t-2\t\t100\t\t\t",
                                      "Pipe | \"north\"\t-32768\t\t\t\t\t",
                                      "F\xC3\xBCllstand\t254\t%\t\t\t\t",
                                      "W\xC3\xA4rme \xC2\xB0" "C\t65\t\t\t~:50\t\t",
                                      "Motor:_Speed\t-1\t\t\t\t\t"}));
}
