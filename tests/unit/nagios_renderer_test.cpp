/*
 * Puts a ScanResult with the Nagios renderer through whole runs and compares the printed text and
 * the exit code with literal expectations. The tests give Render a function that fills the result
 * with channels, failures, hints or findings, and Render supplies the steps around it, from
 * SetSubject and Begin to End and Finish. What comes out is a status line of state, subject and
 * message, with performance data after a bar when there are channels, and then any further failure
 * on a line of its own. The last test calls PluginStatusLine directly, without a run.
 */
#include <gtest/gtest.h>

#include "report/nagios.h"
#include "unit/test_support.h"

using quelbar::Channel;
using quelbar::ScanResult;
using quelbar::State;

namespace {

// Takes only texts that ParseRange accepts. A rejected one is reported together with the parser's
// own explanation, which tells a mistake in a test's table from a fault in the rendering.
quelbar::Range RangeOf(const char* text) {
  std::string problem;
  const auto range = quelbar::ParseRange(text, problem);
  EXPECT_TRUE(range) << text << ": " << problem;
  return *range;
}

// A limit left at null stays unset on the channel, and the expected performance data then ends
// early: 9 ms without limits is "=9ms", with both it is "=9ms;50;100".
Channel ResponseTime(std::int64_t ms, const char* warning = nullptr, const char* critical = nullptr) {
  Channel channel = Channel::Timing("Pdu Response-Time", ms, quelbar::ChannelRole::ResponseTotal);
  if (warning) channel.warning = RangeOf(warning);
  if (critical) channel.error = RangeOf(critical);
  return channel;
}

class NagiosTest : public ::testing::Test {
 protected:
  // A run's record, in the plugin form: what it printed and its exit code.
  std::pair<std::string, int> Render(const std::function<void(ScanResult&)>& fill, std::string_view lineEnd = "\n") {
    // A fresh host and result for each call, so that no failure or channel of one table row can
    // count in the next.
    testing_support::FakeHost host;
    ScanResult result(quelbar::MakeNagiosRenderer(host, lineEnd));
    // Set before fill runs, so a case can replace the subject with its own, as the code page test
    // does.
    result.SetSubject("Press 7");
    result.Begin();
    fill(result);
    // No expected output contains this text: the plugin form leaves closing texts out, and every
    // case checks that by comparing the whole output.
    result.AddClosingText("(SPS) Press 7: System Informations / Responses");
    result.End();
    // The state is known only when everything has been added, since a later critical failure
    // displaces an earlier warning. The text must therefore appear in Finish, not in End or
    // before.
    EXPECT_EQ(host.out, "");  // nothing before the end of the run
    result.Finish();
    return {host.out, result.ExitCode()};
  }
};

}  // namespace

// The exit code goes with the state: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. A row that expects OK
// has to call MarkConnected, while a warning or an error shows even without it.
TEST_F(NagiosTest, StateAndStatusLineOfEachKindOfRun) {
  const struct {
    const char* name;
    std::function<void(ScanResult&)> fill;
    std::string out;
    int exitCode;
  } cases[] = {
      {"all well",
       [](ScanResult& r) {
         r.MarkConnected();
         r.AddChannel(Channel::Timing("Pdu Connection-Time", 4));
         r.AddChannel(ResponseTime(9, "50", "100"));
       },
       "S7 OK - Press 7: response time 9 ms | 'Pdu Connection-Time'=4ms 'Pdu Response-Time'=9ms;50;100\n", 0},
      {"warning range crossed",
       [](ScanResult& r) { r.AddChannel(ResponseTime(60, "50", "100")); },
       "S7 WARNING - Press 7: Pdu Response-Time is 60 ms (warning 50) | 'Pdu Response-Time'=60ms;50;100\n", 1},
      {"error range crossed wins over the warning",
       [](ScanResult& r) { r.AddChannel(ResponseTime(160, "50", "100")); },
       "S7 CRITICAL - Press 7: Pdu Response-Time is 160 ms (critical 100) | 'Pdu Response-Time'=160ms;50;100\n", 2},
      {"a refused request",
       [](ScanResult& r) {
         // A failure given without a state counts as a warning, hence exit code 1.
         r.AddFailure({"List Blocks in AG: SPS CPU : Function not available", "List Blocks in AG"});
         r.AddChannel(ResponseTime(9));
       },
       "S7 WARNING - Press 7: List Blocks in AG: SPS CPU : Function not available | 'Pdu Response-Time'=9ms\n", 1},
      {"no connection, and more than one failure",
       [](ScanResult& r) {
         // The order of adding does not decide the status line. The second failure is critical and
         // takes it, while this earlier warning is counted as "1 more" and moves to the long
         // output.
         r.AddFailure({"Profile: SPS-Warn...: \"x\" is no range", ""});
         r.AddFailure({"Unit Connection: SPS TCP : Connection refused", "Unit Connection", State::Critical});
       },
       "S7 CRITICAL - Press 7: Unit Connection: SPS TCP : Connection refused (and 1 more)\n"
       "Profile: SPS-Warn...: \"x\" is no range\n",
       2},
      {"the run cannot judge",
       [](ScanResult& r) { r.AddFailure({"the profile p.prf is missing", "", State::Unknown, true}); },
       "S7 UNKNOWN - Press 7: the profile p.prf is missing\n", 3},
      {"no failure, but the controller was never reached: no OK",
       [](ScanResult& r) { r.AddLine("* Trace-File failed..."); },
       "S7 UNKNOWN - Press 7: the run ended before the controller was judged\n", 3},
      {"a set-up mistake is a warning",
       [](ScanResult& r) {
         // Connected and with a response time in hand, this run would be OK; the hint alone raises
         // it to WARNING.
         r.MarkConnected();
         r.AddHint("line 4 \"SPS-Slot..: 2\" looks like a misspelt key");
         r.AddChannel(ResponseTime(9));
       },
       "S7 WARNING - Press 7: line 4 \"SPS-Slot..: 2\" looks like a misspelt key | 'Pdu Response-Time'=9ms\n", 1},
      {"the count of failures adds nothing to the verdict",
       [](ScanResult& r) {
         r.MarkConnected();
         Channel failures;
         failures.name = "Failures";
         failures.kind = quelbar::ChannelKind::Count;
         failures.role = quelbar::ChannelRole::Failures;
         failures.integer = 1;
         // The range allows nothing above 0, so the value 1 crosses it. The message still has no
         // "(and 1 more)", because the failure inside the finding already accounts for it; the
         // channel appears only in the performance data.
         failures.warning = RangeOf("~:0");
         r.AddFinding({quelbar::Finding::Topic::Value, "Value Tank", "DB9.DBW0 INT", quelbar::Finding::Status::Failed,
                       "CPU : Item not available", "", {},
                       quelbar::Failure{"Value Tank: SPS CPU : Item not available", "Value Tank"}});
         r.AddChannel(failures);
       },
       "S7 WARNING - Press 7: Value Tank: SPS CPU : Item not available | 'Failures'=1;~:0\n", 1},
      {"the clock read raised",
       [](ScanResult& r) { r.EndFatally("Error 1008: SPS Date/Time failed..."); },
       "S7 CRITICAL - Press 7: Error 1008: SPS Date/Time failed...\n", 2},
  };
  for (const auto& c : cases) {
    const auto [out, exitCode] = Render(c.fill);
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(exitCode, c.exitCode) << c.name;
  }
}

// Labels stand in single quotes and end at "=", so both characters are replaced inside them. The
// failure text loses its bar and line breaks, one space for each character: "odd | text" becomes
// "odd", three spaces, "text".
TEST_F(NagiosTest, LabelsAndValuesStayReadable) {
  const auto [out, exitCode] = Render([](ScanResult& r) {
    Channel level;
    level.name = "Tank 'A' = level";
    level.kind = quelbar::ChannelKind::Value;
    level.unit = "%";
    level.isFloat = true;
    level.real = 12.5f;
    r.AddChannel(level);
    // The copies keep whatever is not overwritten. "Broken" therefore still has the unit "%",
    // which shows in "U%".
    Channel count = level;
    count.name = "Parts";
    // This unit does not reach the output: the expected value is a bare -3, whereas "%" and "ms"
    // are kept.
    count.unit = "pcs";
    count.isFloat = false;
    count.integer = -3;
    r.AddChannel(count);
    Channel broken = level;
    broken.name = "Broken";
    // A NaN has no decimal form, so the value is written as "U", the plugin convention for an
    // undetermined value.
    broken.real = std::numeric_limits<float>::quiet_NaN();
    r.AddChannel(broken);
    r.AddFailure({"odd | text\r\nover lines", ""});
  });
  // The literal is split before the "A" because a hex escape takes in every hex digit that follows
  // it.
  EXPECT_EQ(out,
            "S7 WARNING - Press 7: odd   text  over lines | 'Tank \xE2\x80\x99" "A\xE2\x80\x99 _ level'=12.5% 'Parts'=-3 "
            "'Broken'=U%\n");
  EXPECT_EQ(exitCode, 1);
}

// The host decides the line end (CR LF on Windows): the status line and the
// long output end in it alike.
TEST_F(NagiosTest, EveryLineEndsInTheLineEndGiven) {
  // The same two failures as in the table above, because they produce both a status line and a
  // long output line.
  const auto [out, exitCode] = Render(
      [](ScanResult& r) {
        r.AddFailure({"Profile: SPS-Warn...: \"x\" is no range", ""});
        r.AddFailure({"Unit Connection: SPS TCP : Connection refused", "Unit Connection", State::Critical});
      },
      "\r\n");
  EXPECT_EQ(out,
            "S7 CRITICAL - Press 7: Unit Connection: SPS TCP : Connection refused (and 1 more)\r\n"
            "Profile: SPS-Warn...: \"x\" is no range\r\n");
  EXPECT_EQ(exitCode, 2);
}

// A profile saved in Windows-1252: its umlauts reach the status line, the
// long output and the labels as UTF-8.
TEST_F(NagiosTest, TextsOfAWindowsCodePageBecomeUtf8OnEveryLine) {
  const auto fill = [](ScanResult& r) {
    r.SetSubject("Kessel S\xFC" "d");
    Channel temperature;
    temperature.name = "Temperatur \xB0" "C";
    temperature.kind = quelbar::ChannelKind::Value;
    temperature.integer = 140;
    // Only the error limit is set, so the place of the warning stays empty between two semicolons:
    // "=140;;120".
    temperature.error = RangeOf("120");
    // The channel's own message leads the status line, and the usual "name is value" follows in
    // brackets. As 140 is above 120 the channel is critical and goes before the failure, which
    // becomes the "1 more".
    temperature.errorMessage = "zu hei\xDF";
    r.AddChannel(temperature);
    r.AddFailure({"Value F\xFCllstand: SPS CPU : Item not available", "Value F\xFCllstand"});
  };
  EXPECT_EQ(Render(fill).first,
            "S7 CRITICAL - Kessel S\xC3\xBC" "d: zu hei\xC3\x9F (Temperatur \xC2\xB0" "C is 140) (and 1 more) | "
            "'Temperatur \xC2\xB0" "C'=140;;120\n"
            "Value F\xC3\xBCllstand: SPS CPU : Item not available\n");
}

TEST(PluginStatusLine, OneLineOfUtf8WhateverTheTexts) {
  // The returned line has no line end of its own, and the break inside the text becomes a space.
  EXPECT_EQ(quelbar::PluginStatusLine(quelbar::State::Unknown, "Quelbar", "usage: no profile\nnamed"),
            "S7 UNKNOWN - Quelbar: usage: no profile named");
  // The subject is treated like the text: its bar turns into a space and its Windows-1252 bytes
  // into UTF-8.
  EXPECT_EQ(quelbar::PluginStatusLine(quelbar::State::Unknown, "Pr\xE4gung | 2", "profile error: \xB5s"),
            "S7 UNKNOWN - Pr\xC3\xA4gung   2: profile error: \xC2\xB5s");
}
