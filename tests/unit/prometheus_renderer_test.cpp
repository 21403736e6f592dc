/*
 * Checks the Prometheus text a finished run is turned into, and how a label value is quoted and
 * escaped. A callback fills a ScanResult, Render passes it through the renderer and hands back the
 * text with the exit code, and Samples cuts that text down to the lines that carry values. One
 * test compares a whole exposition including HELP and TYPE; the others look at samples alone, so a
 * reworded help text breaks a single test. Expected samples are listed in output order: up, state
 * and failures first, then the channel families.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "report/prometheus.h"
#include "report/renderers.h"
#include "unit/sample_runs.h"
#include "unit/test_support.h"

using quelbar::Channel;
using quelbar::ScanResult;
using testing_support::FloatValue;

namespace {

// The callback gets the ScanResult to fill and makes the calls that describe a run; the pair
// returned is the rendered text and the exit code.
std::pair<std::string, int> Render(const std::function<void(ScanResult&)>& fill) {
  return testing_support::RenderRun(quelbar::OutputFlavour::Prometheus, fill);
}

// The sample lines of an exposition, without HELP and TYPE.
std::vector<std::string> Samples(const std::string& exposition) {
  std::vector<std::string> samples;
  std::istringstream lines(exposition);
  for (std::string line; std::getline(lines, line);) {
    // Position 0 as the search limit makes this a starts-with test, so a # inside a label value
    // does not drop its line. An empty line is kept and would show up as a mismatch in the
    // comparisons.
    if (line.rfind("#", 0) != 0) samples.push_back(line);
  }
  return samples;
}

}  // namespace

TEST(PrometheusForm, AWatchedRunIsTheVerdictAndAFamilyPerKindOfChannel) {
  const auto [out, exitCode] = Render(testing_support::FillWatchedRun);
  // The text is compared byte for byte, so family order, HELP and TYPE ahead of their samples and
  // the final newline are all fixed here. Timings come out in seconds, and a timing of zero is
  // still written, as 0.
  EXPECT_EQ(out,
            "# HELP quelbar_up 1 when the controller was reached and every requested item looked at, else 0.\n"
            "# TYPE quelbar_up gauge\n"
            "quelbar_up{controller=\"Press 7\"} 1\n"
            "# HELP quelbar_state The run's verdict as the plugin form gives it: 0 OK, 1 WARNING, 2 CRITICAL, "
            "3 UNKNOWN.\n"
            "# TYPE quelbar_state gauge\n"
            "quelbar_state{controller=\"Press 7\"} 2\n"
            "# HELP quelbar_failures Failures the run reported.\n"
            "# TYPE quelbar_failures gauge\n"
            "quelbar_failures{controller=\"Press 7\"} 2\n"
            "# HELP quelbar_response_seconds Time the controller took to answer the run's requests, their sum and "
            "the value reads.\n"
            "# TYPE quelbar_response_seconds gauge\n"
            "quelbar_response_seconds{controller=\"Press 7\",channel=\"Pdu Connection-Time\"} 0.002\n"
            "quelbar_response_seconds{controller=\"Press 7\",channel=\"Get Szl/Block-Listing\"} 0.031\n"
            "quelbar_response_seconds{controller=\"Press 7\",channel=\"Pdu Disconnect-Time\"} 0\n"
            "quelbar_response_seconds{controller=\"Press 7\",channel=\"Pdu Response-Time\"} 1.033\n"
            "quelbar_response_seconds{controller=\"Press 7\",channel=\"Get Values\"} 0.001\n"
            "# HELP quelbar_health_seconds Cycle times the controller reports of itself.\n"
            "# TYPE quelbar_health_seconds gauge\n"
            "quelbar_health_seconds{controller=\"Press 7\",channel=\"Cycle Time\"} 0.012\n"
            "# HELP quelbar_health Health items of the controller: 1 in RUN, fault LEDs lit, free connections, "
            "recent diagnostic events.\n"
            "# TYPE quelbar_health gauge\n"
            "quelbar_health{controller=\"Press 7\",channel=\"CPU Run\"} 1\n"
            "# HELP quelbar_value Process values read from the controller, in the profile's units.\n"
            "# TYPE quelbar_value gauge\n"
            "quelbar_value{controller=\"Press 7\",channel=\"Tank Level\"} 4.9\n");
  // A collector reads the verdict from the text: the process ends orderly.
  EXPECT_EQ(exitCode, 0);
}

// A run that was never judged is not up; its state is the plugin's verdict,
// and its failures count whether the documents show them or not. Families
// without a channel are left out.
TEST(PrometheusForm, RunsThatWereNeverJudged) {
  // Each case lists its samples in full, so a family that appears without being expected fails the
  // case just as a missing one does.
  const struct {
    const char* name;
    std::function<void(ScanResult&)> fill;
    std::vector<std::string> samples;
  } cases[] = {
      {"refused connection", testing_support::FillUnreachedRun,
       {"quelbar_up{controller=\"Press 9\"} 0", "quelbar_state{controller=\"Press 9\"} 2",
        "quelbar_failures{controller=\"Press 9\"} 1"}},
      {"rejected profile", testing_support::FillRejectedProfile,
       {"quelbar_up{controller=\"p.prf\"} 0", "quelbar_state{controller=\"p.prf\"} 3",
        "quelbar_failures{controller=\"p.prf\"} 1"}},
      {"the clock read raised",
       [](ScanResult& r) {
         r.SetSubject("Press 7");
         r.Begin();
         r.MarkConnected();
         // EndFatally takes the place of End here. Although MarkConnected came before it, up is
         // expected as 0, with state 2 and one failure.
         r.EndFatally("Error 1008: SPS Date/Time failed...");
       },
       {"quelbar_up{controller=\"Press 7\"} 0", "quelbar_state{controller=\"Press 7\"} 2",
        "quelbar_failures{controller=\"Press 7\"} 1"}},
      {"connected, but the deadline cut the run short",
       [](ScanResult& r) {
         r.SetSubject("Press 7");
         r.Begin();
         r.MarkConnected();
         // Timings are given in milliseconds and written in seconds: 2 becomes 0.002.
         r.AddChannel(Channel::Timing("Pdu Connection-Time", 2));
         r.AddFailure(quelbar::Failure::Plain("run deadline of 30 s reached", quelbar::State::Critical));
         r.AddClosingText("(SPS) Press 7: System Informations / Responses");
         // Ended by End rather than EndFatally, the run keeps up at 1, while its Critical failure
         // alone brings the state to 2 and the count to 1.
         r.End();
       },
       {"quelbar_up{controller=\"Press 7\"} 1", "quelbar_state{controller=\"Press 7\"} 2",
        "quelbar_failures{controller=\"Press 7\"} 1",
        "quelbar_response_seconds{controller=\"Press 7\",channel=\"Pdu Connection-Time\"} 0.002"}},
  };
  for (const auto& c : cases) {
    const auto [out, exitCode] = Render(c.fill);
    EXPECT_EQ(Samples(out), c.samples) << c.name;
    // The exit code stays 0 even for states 2 and 3.
    EXPECT_EQ(exitCode, 0) << c.name;
  }
}

TEST(PrometheusLabelValue, EscapesWhatTheFormatDemandsAndWritesUtf8) {
  // The expected label includes its surrounding quotes. A lone byte such as \xFC becomes the two
  // bytes \xC3\xBC, while text already in UTF-8 passes unchanged. Some literals are split because
  // a hex escape swallows each hex digit that follows: "\xFCd" would be read as one escape.
  const struct {
    std::string text;
    std::string label;
  } cases[] = {
      {"Press 7", "\"Press 7\""},
      {"C:\\Plant\\7", "\"C:\\\\Plant\\\\7\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"two\nlines", "\"two\\nlines\""},
      {"tab\tand CR\r", "\"tab\tand CR\r\""},  // the format takes them as they are
      {"Kessel S\xFC" "d \xB0" "C", "\"Kessel S\xC3\xBC" "d \xC2\xB0" "C\""},
      {"F\xC3\xBCllstand", "\"F\xC3\xBCllstand\""},
      {"\\\"\n", "\"\\\\\\\"\\n\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quelbar::PrometheusLabelValue(c.text), c.label) << c.text;
}

// Two channels whose names read alike once in UTF-8 would be one series
// twice, and a collector drops a text with a repeated series: the first one
// counts. The same name in two families is two series. PRTG's failure count
// is no channel here.
TEST(PrometheusForm, EverySeriesOnceAndEveryFamilyTogether) {
  const auto [out, exitCode] = Render([](ScanResult& r) {
    // The subject carries a quote, a single-byte umlaut and a line break at once, so the
    // controller label needs both escaping and conversion in every sample.
    r.SetSubject("Halle \"S\xFC" "d\"\n2");
    r.Begin();
    r.MarkConnected();
    r.AddChannel(FloatValue("F\xFC" "llstand", 1));
    r.AddChannel(Channel::Timing("Pdu Connection-Time", 2));
    // Spelled in UTF-8, this name matches the first channel's once that is converted, so its value
    // 2 must not appear and the earlier 1 stays.
    r.AddChannel(FloatValue("F\xC3\xBC" "llstand", 2));
    r.AddChannel(FloatValue("Pdu Connection-Time", 3));
    Channel failures;
    failures.name = "Failures";
    failures.kind = quelbar::ChannelKind::Count;
    // It is the role that sets this channel apart: no series bears its name, and quelbar_failures
    // stays 0 because no failure was added.
    failures.role = quelbar::ChannelRole::Failures;
    r.AddChannel(failures);
    // Added after the float values, yet expected beside the other timing: samples are grouped by
    // family, and keep the order of adding within one.
    r.AddChannel(Channel::Timing("Pdu Response-Time", 2, quelbar::ChannelRole::ResponseTotal));
    r.End();
  });
  const std::string controller = "controller=\"Halle \\\"S\xC3\xBC" "d\\\"\\n2\"";
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(Samples(out), (std::vector<std::string>{
                              "quelbar_up{" + controller + "} 1",
                              "quelbar_state{" + controller + "} 0",
                              "quelbar_failures{" + controller + "} 0",
                              "quelbar_response_seconds{" + controller + ",channel=\"Pdu Connection-Time\"} 0.002",
                              "quelbar_response_seconds{" + controller + ",channel=\"Pdu Response-Time\"} 0.002",
                              "quelbar_value{" + controller + ",channel=\"F\xC3\xBC" "llstand\"} 1",
                              "quelbar_value{" + controller + ",channel=\"Pdu Connection-Time\"} 3",
                          }));
  EXPECT_EQ(exitCode, 0);
}

TEST(PrometheusForm, FloatsThatAreNoNumberInPrometheusWords) {
  const auto [out, exitCode] = Render([](ScanResult& r) {
    r.SetSubject("P");
    r.AddChannel(FloatValue("a", std::numeric_limits<float>::quiet_NaN()));
    r.AddChannel(FloatValue("b", std::numeric_limits<float>::infinity()));
    r.AddChannel(FloatValue("c", -std::numeric_limits<float>::infinity()));
    // Widened to double, -0.1f is about -0.10000000149, so the expected -0.1 shows that digits
    // beyond float precision are not written.
    r.AddChannel(FloatValue("d", -0.1f));
  });
  const std::vector<std::string> samples = Samples(out);
  // Three samples for up, state and failures plus the four channels make 7. The assertion stops
  // the test before begin() + 3 could run past a shorter list.
  ASSERT_EQ(samples.size(), 7u) << out;
  EXPECT_EQ(std::vector<std::string>(samples.begin() + 3, samples.end()),
            (std::vector<std::string>{"quelbar_value{controller=\"P\",channel=\"a\"} NaN",
                                      "quelbar_value{controller=\"P\",channel=\"b\"} +Inf",
                                      "quelbar_value{controller=\"P\",channel=\"c\"} -Inf",
                                      "quelbar_value{controller=\"P\",channel=\"d\"} -0.1"}));
}

// The empty derived class gives the locale fixture a test suite name of its own here.
class PrometheusInGermanLocale : public testing_support::GermanLocale {};

TEST_F(PrometheusInGermanLocale, NumbersKeepTheDecimalPoint) {
  const auto [out, exitCode] = Render(testing_support::FillWatchedRun);
  const std::vector<std::string> samples = Samples(out);
  EXPECT_NE(std::find(samples.begin(), samples.end(),
                      "quelbar_response_seconds{controller=\"Press 7\",channel=\"Pdu Response-Time\"} 1.033"),
            samples.end())
      << out;
  // The value family comes last in the exposition, so the final sample is the process value;
  // together with the timing above, two families are checked for the decimal point.
  EXPECT_EQ(samples.back(), "quelbar_value{controller=\"Press 7\",channel=\"Tank Level\"} 4.9");
}
