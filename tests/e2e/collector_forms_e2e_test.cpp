// The Prometheus and Json forms end to end: the built probe (the Windows
// program too, under Wine) against the simulated controller and against no
// controller. The texts are LF-ended on every host and carry the plugin
// form's verdict; the process ends with 0.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "e2e/e2e_support.h"

using e2e::PlcSim;
using e2e::RunProbe;
using testing_support::TempDir;

namespace {

// The bytes are in the controller's big-endian order: 00 2A is 0x002A, or 42, and 42 F6 A4 5A is
// the single-precision float nearest to 123.321.
const char* const kContents = "MK 10 00 2A\nDB5 0 42 F6 A4 5A\n";  // MW10 42, DB5.DBD0 123.321
// One value for each outcome: Level, 123.321, is above the 10 of "10:" and outside the alerting
// range "@0:5", so it is OK; Torque, 42, exceeds the 40 of "~:40" and warns; DB9 is not among the
// blocks the simulator is given, so Missing cannot be read.
const char* const kValueLines =
    "SPS-Value..: DB5.DBD0; REAL; Level; m; 10:; @0:5\r\n"
    "SPS-Value..: MW10; INT; Torque; Nm; ~:40\r\n"
    "SPS-Value..: DB9.DBW0; INT; Missing\r\n";

// The lines of a text that ends each line in LF alone.
std::vector<std::string> LfLines(const std::string& text) {
  std::vector<std::string> lines;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  EXPECT_TRUE(!text.empty() && text.back() == '\n') << text;
  std::size_t start = 0;
  // Each piece runs up to its LF, which is dropped: "a\nb\n" gives "a" and "b". A tail without LF
  // is left out, but the check above has already failed the test for it.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class CollectorFormsEndToEnd : public ::testing::Test {
 protected:
  // The profile is written anew at each call, so a test may probe several times, with another form
  // or address, in the same directory.
  e2e::ProcessResult Probe(const std::string& form, const std::string& address) {
    dir.Write("plant.prf", e2e::Profile(address, "S7-300", kValueLines));
    return RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {{"QUELBAR_OUTPUT", form}});
  }
  // The contents file must exist before the simulator starts, as its path is one of the options.
  // The caller has to keep the pointer for as long as it probes, since the simulator ends with it.
  std::unique_ptr<PlcSim> StartPlc() {
    dir.Write("contents.txt", kContents);
    return std::make_unique<PlcSim>(
        std::vector<std::string>{"--areas", "MK", "--db", "5:16", "--values", dir.File("contents.txt")});
  }
  TempDir dir;
};

}  // namespace

TEST_F(CollectorFormsEndToEnd, JsonOfAControllerWithValues) {
  const auto plc = StartPlc();
  const auto result = Probe("Json", plc->address());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  ASSERT_EQ(LfLines(result.out).size(), 1u) << result.out;
  // The ordered type keeps the keys as they were written, so the dump() comparisons below check
  // their order as well as their values.
  const nlohmann::ordered_json object = nlohmann::ordered_json::parse(result.out);
  EXPECT_EQ(object["subject"], "Press 7");
  EXPECT_EQ(object["state"], "WARNING");
  // The plugin's code for WARNING travels inside the document, while the process itself has ended
  // with 0.
  EXPECT_EQ(object["exit_code"], 1);
  EXPECT_EQ(object["summary"], "Value Missing: SPS CPU : Item not available (and 1 more)");
  EXPECT_EQ(object["up"], true);
  std::vector<std::string> timings;
  std::vector<nlohmann::ordered_json> values;
  // Timings differ from run to run, so only their names, type and unit are checked; the values
  // come from fixed bytes and are compared whole.
  for (const nlohmann::ordered_json& channel : object["channels"]) {
    if (channel["kind"] == "timing") {
      timings.push_back(channel["name"]);
      EXPECT_TRUE(channel["value"].is_number_integer()) << channel;
      EXPECT_EQ(channel["unit"], "ms");
    } else {
      values.push_back(channel);
    }
  }
  EXPECT_EQ(timings, (std::vector<std::string>{"Pdu Connection-Time", "Get Szl/Block-Listing", "Pdu Disconnect-Time",
                                               "Pdu Response-Time", "Get Values"}));
  ASSERT_EQ(values.size(), 2u) << result.out;
  // The number must come out as 123.321, not as the float widened to a double, which would read
  // about 123.3209991. Torque, whose line gives no second range, has no "critical" key at all.
  EXPECT_EQ(values[0].dump(),
            R"({"name":"Level","value":123.321,"unit":"m","kind":"value","state":"OK","warning":"10:",)"
            R"("critical":"@0:5"})");
  EXPECT_EQ(values[1].dump(),
            R"({"name":"Torque","value":42,"unit":"Nm","kind":"value","state":"WARNING","warning":"~:40"})");
  // The value that could not be read appears here and not among the channels; Torque, which was
  // read, is the reverse.
  EXPECT_EQ(object["failures"].dump(), R"([{"text":"Value Missing: SPS CPU : Item not available","state":"WARNING"}])");
  EXPECT_EQ(object["message"], "(SPS) Press 7: System Informations / Responses");
}

TEST_F(CollectorFormsEndToEnd, PrometheusOfAControllerWithValues) {
  const auto plc = StartPlc();
  const auto result = Probe("Prometheus", plc->address());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> samples;
  for (const std::string& line : LfLines(result.out)) {
    if (line.rfind("#", 0) != 0) samples.push_back(line);
  }
  // Three samples about the controller, five timings and two values, in that order; the index
  // ranges below depend on it.
  ASSERT_EQ(samples.size(), 10u) << result.out;
  EXPECT_EQ(std::vector<std::string>(samples.begin(), samples.begin() + 3),
            (std::vector<std::string>{"quelbar_up{controller=\"Press 7\"} 1", "quelbar_state{controller=\"Press 7\"} 1",
                                      "quelbar_failures{controller=\"Press 7\"} 1"}));
  // The Json form gives whole milliseconds, this one seconds: a bare 0 or digits with a fraction,
  // such as 0.012.
  const std::regex seconds(R"re(quelbar_response_seconds\{controller="Press 7",channel="[^"]+"\} (0|[0-9]+\.[0-9]+))re");
  for (std::size_t i = 3; i < 8; ++i) EXPECT_TRUE(std::regex_match(samples[i], seconds)) << samples[i];
  EXPECT_EQ(std::vector<std::string>(samples.begin() + 8, samples.end()),
            (std::vector<std::string>{"quelbar_value{controller=\"Press 7\",channel=\"Level\"} 123.321",
                                      "quelbar_value{controller=\"Press 7\",channel=\"Torque\"} 42"}));
}

// No controller: the verdict CRITICAL, not up, the connection's failure.
TEST_F(CollectorFormsEndToEnd, BothFormsOfAControllerThatRefuses) {
  // No simulator is started: the port was free a moment ago, so the connection is refused.
  const std::string address = "127.0.0.1:" + std::to_string(e2e::FreeLoopbackPort());
  auto result = Probe("Json", address);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  ASSERT_EQ(LfLines(result.out).size(), 1u) << result.out;
  const nlohmann::ordered_json object = nlohmann::ordered_json::parse(result.out);
  EXPECT_EQ(object["state"], "CRITICAL");
  EXPECT_EQ(object["up"], false);
  // Without a connection even the timings are missing, not reported as zero.
  EXPECT_EQ(object["channels"].size(), 0u);
  ASSERT_EQ(object["failures"].size(), 1u);
  EXPECT_EQ(object["failures"][0]["text"].get<std::string>().rfind("Unit Connection: SPS ", 0), 0u) << object;

  result = Probe("Prometheus", address);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> samples;
  for (const std::string& line : LfLines(result.out)) {
    if (line.rfind("#", 0) != 0) samples.push_back(line);
  }
  // The whole list is compared, so a stray timing or value sample would fail the test. State 2 is
  // CRITICAL.
  EXPECT_EQ(samples, (std::vector<std::string>{"quelbar_up{controller=\"Press 7\"} 0",
                                               "quelbar_state{controller=\"Press 7\"} 2",
                                               "quelbar_failures{controller=\"Press 7\"} 1"}));
}
