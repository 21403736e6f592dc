/*
 * Builds the records of three sample runs and renders a record in a chosen output form. RenderRun
 * creates the ScanResult with its renderer, lets a fill function enter the run, and then finishes
 * it to get the text and the exit code. The two fill functions for started runs set the subject
 * first and enclose their entries between Begin and End; the one for a rejected profile does
 * neither, as that run never starts.
 */
#include "unit/sample_runs.h"

#include <gtest/gtest.h>

#include "report/renderers.h"
#include "unit/test_support.h"

namespace testing_support {

using quelbar::Channel;
using quelbar::ChannelKind;
using quelbar::ChannelRole;
using quelbar::Failure;
using quelbar::Finding;
using quelbar::State;

// An empty text fails here too, since ParseRange gives no range for it.
quelbar::Range RangeOf(const char* text) {
  std::string problem;
  const auto range = quelbar::ParseRange(text, problem);
  EXPECT_TRUE(range) << text << ": " << problem;
  return range.value_or(quelbar::Range{});
}

std::pair<std::string, int> RenderRun(quelbar::OutputFlavour flavour,
                                      const std::function<void(quelbar::ScanResult&)>& fill) {
  // Declared before the result, and so destroyed after it, because the renderer inside the result
  // is given this host.
  FakeHost host;
  quelbar::ScanResult result(quelbar::MakeDocumentRenderer(flavour, host, "\n"));
  fill(result);
  // Must stand before Finish, which is where the output is expected to appear.
  EXPECT_EQ(host.out, "");
  result.Finish();
  return {host.out, result.ExitCode()};
}

// The number goes into the float field and isFloat is set with it; the integer field is left at
// its default.
Channel FloatValue(const std::string& name, float value, const std::string& unit) {
  Channel channel;
  channel.name = name;
  channel.unit = unit;
  channel.kind = ChannelKind::Value;
  channel.role = ChannelRole::Value;
  channel.isFloat = true;
  channel.real = value;
  return channel;
}

void FillWatchedRun(quelbar::ScanResult& result) {
  result.SetSubject("Press 7");
  result.Begin();
  result.AddFailure(Failure::Plain("Profile: SPS-Crit...: \"5:1\" is no range: range start is greater than its end"));
  result.AddHint("line 9 \"SPS-Value.: MW2\" looks like SPS-Value..:");
  result.MarkConnected();
  result.AddChannel(Channel::Timing("Pdu Connection-Time", 2));
  result.AddChannel(Channel::Timing("Get Szl/Block-Listing", 31));
  // The finding carries its own failure, so the failed read is entered by this one call, between
  // the timing channels.
  result.AddFinding({Finding::Topic::Value, "Value Far", "DB9.DBW900 INT", Finding::Status::Failed,
                     "CPU : Address out of range", "", {},
                     Failure{"Value Far: SPS CPU : Address out of range", "Value Far"}});
  result.AddChannel(Channel::Timing("Pdu Disconnect-Time", 0));
  Channel total = Channel::Timing("Pdu Response-Time", 1033, ChannelRole::ResponseTotal);
  // Means 0 to 1000, so the 1033 above is outside and gives a warning; no error range is set.
  total.warning = RangeOf("1000");
  total.warningMessage = "Response time outside the warning range 1000";
  result.AddChannel(total);

  Channel run;
  run.name = "CPU Run";
  run.kind = ChannelKind::Count;
  run.role = ChannelRole::Health;
  run.integer = 1;
  // Alerts below 1. The value is 1, so this channel has an error range and message but stays
  // quiet.
  run.error = RangeOf("1:");
  run.errorMessage = "CPU not in RUN";
  result.AddChannel(run);
  Channel cycle = Channel::Timing("Cycle Time", 12, ChannelRole::Health);
  cycle.unit = "ms";
  result.AddChannel(cycle);
  result.AddChannel(Channel::Timing("Get Values", 1, ChannelRole::Value));
  // Above both highs, 4.5 for the warning and 4.8 for the error, so the more severe range has to
  // decide the state.
  Channel level = FloatValue("Tank Level", 4.9f, "m");
  level.warning = RangeOf("0.5:4.5");
  level.error = RangeOf("0.2:4.8");
  result.AddChannel(level);
  result.AddNote("Health items (SPS-Health.:) are not available for LOGO!");
  result.AddClosingText("(SPS) Press 7: System Informations / Responses");
  result.End();
}

// Differs from the reached run in that MarkConnected is not called and no channel is added: the
// failure, with its state given outright, is all there is to judge.
void FillUnreachedRun(quelbar::ScanResult& result) {
  result.SetSubject("Press 9");
  result.Begin();
  result.AddFailure({"Unit Connection: SPS TCP : Connection refused", "Unit Connection", State::Critical});
  result.AddClosingText("(SPS) Press 9: System Informations / Responses");
  result.End();
}

void FillRejectedProfile(quelbar::ScanResult& result) {
  result.SetSubject("p.prf");
  // The state is given as Unknown, since without a profile nothing was measured that could be
  // judged.
  result.AddFailure(Failure::Plain("the profile /etc/quelbar/p.prf is missing or lacks IP-Addr, SPS-Rack or SPS-Slot",
                                   State::Unknown, true));
}

}  // namespace testing_support
