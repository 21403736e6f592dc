/*
 * Checks that a run is judged alike in the forms that carry a verdict, and how channels that cross
 * their ranges make up that verdict. A table of functions fills fresh ScanResult objects; the
 * verdict is read from the result directly and then again from the plugin, Json and Prometheus
 * texts rendered from the same filling. A run is filled in order: Begin, MarkConnected once the
 * controller is reached, channels or failures, then End or EndFatally. The later tests look at
 * range crossings and the order of problems by themselves.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "report/renderers.h"
#include "report/verdict.h"
#include "unit/sample_runs.h"
#include "unit/test_support.h"

using quelbar::Channel;
using quelbar::OutputFlavour;
using quelbar::ScanResult;
using quelbar::State;

namespace {

const struct {
  const char* name;
  // Used for the direct check and handed to RenderRun for three output forms, so it must fill a
  // fresh result the same way each time.
  std::function<void(ScanResult&)> fill;
  State state;
  // Being connected is not enough: the last row marks the controller as connected, ends fatally,
  // and still counts as not judged.
  bool judged;
  std::size_t failures;
} kRuns[] = {
    {"watched", testing_support::FillWatchedRun, State::Critical, true, 2},
    {"unreached", testing_support::FillUnreachedRun, State::Critical, false, 1},
    {"rejected profile", testing_support::FillRejectedProfile, State::Unknown, false, 1},
    {"all well",
     [](ScanResult& r) {
       r.Begin();
       r.MarkConnected();
       r.AddChannel(Channel::Timing("Pdu Response-Time", 9, quelbar::ChannelRole::ResponseTotal));
       r.End();
     },
     State::Ok, true, 0},
    {"a hint before the controller was reached",
     [](ScanResult& r) {
       r.Begin();
       r.AddHint("argument \"Catalgo\" is no keyword");
     },
     State::Unknown, false, 0},
    {"fatal after a refused request",
     [](ScanResult& r) {
       r.Begin();
       r.MarkConnected();
       r.AddFailure({"List Blocks in AG: SPS CPU : Function not available", "List Blocks in AG"});
       // The fatal end counts as a failure of its own, so together with the refused request the
       // row expects two.
       r.EndFatally("Error 1008: SPS Date/Time failed...");
     },
     State::Critical, false, 2},
};

// The number of a sample without labels of its own beside the controller.
int Gauge(const std::string& exposition, const std::string& name) {
  std::smatch match;
  // The leading newline ties the name to a line start, so a comment line or a longer name that
  // ends in this one does not match. The caller must therefore put a newline before the text, or a
  // sample on its first line is missed.
  if (!std::regex_search(exposition, match, std::regex("\n" + name + "\\{controller=\"[^\"]*\"\\} ([0-9]+)\n"))) {
    ADD_FAILURE() << name << " is missing in " << exposition;
    // The pattern takes digits only, so no sample can read as -1 and the caller's comparison fails
    // as well.
    return -1;
  }
  return std::stoi(match[1]);
}

}  // namespace

// The plugin form, Json and Prometheus judge a run by one verdict: the
// plugin's exit code is the object's exit_code and the state gauge.
TEST(Verdict, EveryFormThatJudgesARunGivesTheSameVerdict) {
  for (const auto& run : kRuns) {
    testing_support::FakeHost host;
    ScanResult result(quelbar::MakeDocumentRenderer(OutputFlavour::Xml, host, "\n"));
    run.fill(result);
    EXPECT_EQ(quelbar::JudgeRun(result).state, run.state) << run.name;
    EXPECT_EQ(quelbar::Judged(result), run.judged) << run.name;
    EXPECT_EQ(quelbar::JudgedFailures(result).size(), run.failures) << run.name;

    const auto [plugin, pluginExit] = testing_support::RenderRun(OutputFlavour::Nagios, run.fill);
    // The numbers of State are the plugin's exit codes, so a cast is enough.
    EXPECT_EQ(pluginExit, static_cast<int>(run.state)) << run.name;
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    EXPECT_EQ(plugin.rfind("S7 " + std::string(quelbar::StateName(run.state)) + " - ", 0), 0u) << plugin;

    const auto [json, jsonExit] = testing_support::RenderRun(OutputFlavour::Json, run.fill);
    const nlohmann::json object = nlohmann::json::parse(json);
    // The exit code stays 0 even for a critical run, because here the verdict travels in the
    // object's exit_code; Prometheus does the same with its state gauge.
    EXPECT_EQ(jsonExit, 0);
    EXPECT_EQ(object["exit_code"], pluginExit) << run.name;
    EXPECT_EQ(object["state"], quelbar::StateName(run.state)) << run.name;
    EXPECT_EQ(object["up"], run.judged) << run.name;
    EXPECT_EQ(object["failures"].size(), run.failures) << run.name;
    // The plugin's status line, after "S7 <STATE> - <subject>: ", is the summary.
    EXPECT_EQ(plugin.substr(0, plugin.find_first_of("|\n")),
              "S7 " + object["state"].get<std::string>() + " - " + object["subject"].get<std::string>() + ": " +
                  object["summary"].get<std::string>() + (plugin.find('|') != std::string::npos ? " " : ""))
        << run.name;

    const auto [text, prometheusExit] = testing_support::RenderRun(OutputFlavour::Prometheus, run.fill);
    const std::string exposition = "\n" + text;
    EXPECT_EQ(prometheusExit, 0);
    EXPECT_EQ(Gauge(exposition, "quelbar_state"), pluginExit) << run.name;
    EXPECT_EQ(Gauge(exposition, "quelbar_up"), run.judged ? 1 : 0) << run.name;
    EXPECT_EQ(Gauge(exposition, "quelbar_failures"), static_cast<int>(run.failures)) << run.name;
  }
}

// A crossed error range decides over the warning range; a count of failures
// judges nothing of its own.
TEST(Verdict, CrossedRangeOfAChannel) {
  Channel level;
  level.name = "Level";
  level.kind = quelbar::ChannelKind::Value;
  level.warning = testing_support::RangeOf("10:90");
  level.error = testing_support::RangeOf("5:95");
  // 92 lies outside 10:90 but inside 5:95, so it is a warning. 97 lies outside both, and only the
  // error range is named.
  const struct {
    std::int64_t value;
    std::optional<State> state;
    const char* text;
  } cases[] = {
      {50, std::nullopt, ""},
      {92, State::Warning, "Level is 92 (warning 10:90)"},
      {97, State::Critical, "Level is 97 (critical 5:95)"},
  };
  for (const auto& c : cases) {
    level.integer = c.value;
    const auto crossed = quelbar::CrossedRange(level);
    EXPECT_EQ(crossed.has_value(), c.state.has_value()) << c.value;
    // A difference in presence is already reported above; the condition keeps an empty optional
    // from being read.
    if (crossed && c.state) {
      EXPECT_EQ(crossed->state, *c.state);
      EXPECT_EQ(crossed->text, c.text);
    }
  }
  // 97 crossed the error range in the table; with the role changed, the same value and ranges
  // cross nothing.
  level.role = quelbar::ChannelRole::Failures;
  level.integer = 97;
  EXPECT_FALSE(quelbar::CrossedRange(level));
}

// A restart or a changed program leads the problems of its state, whatever
// channel crossed its range before it; a worse state still leads.
TEST(Verdict, ALeadingChannelIsNamedFirstAmongItsState) {
  // The warning text follows the plugin range form: 500 allows 0 to 500, and ~:0 allows anything
  // up to 0, so a single restart already crosses it.
  const auto channel = [](const char* name, std::int64_t value, const char* warning, bool leads) {
    Channel made;
    made.name = name;
    made.kind = quelbar::ChannelKind::Count;
    made.integer = value;
    made.warning = testing_support::RangeOf(warning);
    made.leads = leads;
    return made;
  };
  const struct {
    const char* what;
    std::vector<Channel> channels;
    State state;
    // The expected texts: leading channels in the order they were added, then the others in
    // theirs.
    std::vector<std::string> order;
  } cases[] = {
      {"a slow answer, then a restart",
       {channel("Pdu Response-Time", 900, "500", false), channel("Restarts", 1, "~:0", true)},
       State::Warning,
       {"Restarts is 1 (warning ~:0)", "Pdu Response-Time is 900 (warning 500)"}},
      {"two leading ones keep their order",
       {channel("Level", 99, "90", false), channel("Restarts", 2, "~:0", true), channel("Program Changes", 1, "~:0", true)},
       State::Warning,
       {"Restarts is 2 (warning ~:0)", "Program Changes is 1 (warning ~:0)", "Level is 99 (warning 90)"}},
      {"nothing leads: as added",
       {channel("Level", 99, "90", false), channel("Other", 5, "4", false)},
       State::Warning,
       {"Level is 99 (warning 90)", "Other is 5 (warning 4)"}},
  };
  for (const auto& c : cases) {
    testing_support::FakeHost host;
    ScanResult result(quelbar::MakeDocumentRenderer(OutputFlavour::Xml, host, "\n"));
    result.Begin();
    result.MarkConnected();
    for (const Channel& made : c.channels) result.AddChannel(made);
    result.End();
    const quelbar::Verdict verdict = quelbar::JudgeRun(result);
    EXPECT_EQ(verdict.state, c.state) << c.what;
    std::vector<std::string> texts;
    for (const quelbar::Problem& problem : verdict.problems) texts.push_back(problem.text);
    EXPECT_EQ(texts, c.order) << c.what;
  }
  // A critical problem still leads a leading warning.
  testing_support::FakeHost host;
  ScanResult result(quelbar::MakeDocumentRenderer(OutputFlavour::Xml, host, "\n"));
  result.Begin();
  result.MarkConnected();
  result.AddChannel(channel("Restarts", 1, "~:0", true));
  // The range 1: allows 1 and above, so 0 crosses it. The helper sets only a warning range, which
  // is copied to the error range before it is cleared; in the other order there would be nothing
  // to copy.
  Channel run = channel("CPU Run", 0, "1:", false);
  run.error = run.warning;
  run.warning.reset();
  result.AddChannel(run);
  result.End();
  // The critical channel was added last and does not lead, yet it opens the summary. The restart
  // is the "1 more".
  EXPECT_EQ(quelbar::JudgeRun(result).summary, "CPU Run is 0 (critical 1:) (and 1 more)");
}
