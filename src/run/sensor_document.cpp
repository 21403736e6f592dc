/*
 * Builds the channels and the ending that sensor runs share, writing them into the run's
 * ScanResult. Timings are emitted one by one while being summed; the sum follows, then the health
 * and value findings. RoomForValues and EndSensorDocument both ask CountsFailures, so the room
 * reserved for the failures channel matches whether it is written. The ending is either an error
 * document or a closing text, never both.
 */
#include "run/sensor_document.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "report/range.h"
#include "report/verdict.h"
#include "run/channel_names.h"
#include "run/health.h"
#include "run/run_state.h"
#include "text/text.h"

namespace quelbar {

namespace {

// How many failures the run reported, as a channel PRTG warns on.
Channel FailuresChannel(std::size_t count) {
  Channel channel;
  channel.name = kFailuresChannel;
  channel.unit = "#";
  channel.kind = ChannelKind::Count;
  channel.role = ChannelRole::Failures;
  channel.integer = static_cast<std::int64_t>(count);
  std::string problem;
  // The range ends at 0, so no failures pass and a count of 1 already warns.
  channel.warning = ParseRange("~:0", problem);
  channel.warningMessage = "Failures in this scan: see the sensor's message";
  return channel;
}

}  // namespace

Timing::Timing(Run& run) : output_(run.Output()) {}

void Timing::Write(const std::string& name, std::int64_t milliseconds) {
  total_ += milliseconds;
  output_.AddChannel(Channel::Timing(name, milliseconds));
}

// Sums only what Write has taken so far, so it must come after the last Write. A limit the profile
// leaves unset adds no message.
void Timing::WriteTotal(const ProfileSettings& profile, const char* name) {
  Channel channel = Channel::Timing(name, total_, ChannelRole::ResponseTotal);
  channel.warning = profile.ResponseWarning;
  channel.error = profile.ResponseCritical;
  if (channel.warning) channel.warningMessage = "Response time outside the warning range " + channel.warning->text;
  if (channel.error) channel.errorMessage = "Response time outside the critical range " + channel.error->text;
  output_.AddChannel(channel);
}

void PlaceFindingChannels(Run& run, std::optional<std::int64_t> valuesTime) {
  ScanResult& output = run.Output();
  for (const Finding& finding : output.Findings(Finding::Topic::Health)) {
    for (const Channel& channel : finding.channels) output.AddChannel(channel);
  }
  // Added directly, not through Timing, so this time stays out of the response total.
  if (valuesTime) output.AddChannel(Channel::Timing(kValuesTimeChannel, *valuesTime, ChannelRole::Value));
  for (const Finding& finding : output.Findings(Finding::Topic::Value)) {
    for (const Channel& channel : finding.channels) output.AddChannel(channel);
  }
}

bool CountsFailures(const Run& run) { return ReadByPrtg(run.flavour) && run.profile.UsesNewerKeys(); }

std::size_t RoomForValues(const Run& run, int roadChannels, const HealthChoice& health) {
  if (!ReadByPrtg(run.flavour)) return SIZE_MAX;
  const int own = roadChannels + (CountsFailures(run) ? 1 : 0) + HealthChannelCount(health);
  // With a limit of 50, 5 road channels, the failures channel and 4 health channels leave 40. The
  // floor of 0 matters because a negative difference would become a huge size_t.
  return static_cast<std::size_t>(std::max(0, kPrtgMostChannels - own));
}

bool ShowsDown(const Run& run) {
  // Wider than CountsFailures: an options run without newer keys can show Down yet gets no
  // failures channel.
  return ReadByPrtg(run.flavour) && (run.fromOptions || run.profile.UsesNewerKeys());
}

std::string DownText(Run& run) {
  const ScanResult& output = run.Output();
  // A description of blanks alone counts as missing.
  const std::string name = !Trim(run.profile.Description).empty() ? run.profile.Description : output.Subject();
  std::string reasons;
  for (const Problem& problem : JudgeRun(output).problems) reasons += (reasons.empty() ? "" : "; ") + problem.text;
  return "(SPS) " + Trim(name) + ": " + reasons;
}

void EndSensorDocument(Run& run) {
  ScanResult& output = run.Output();
  if (ShowsDown(run) && !output.Has(Entry::Kind::Connected)) {
    output.EndFatally(DownText(run));
    // The error document is already complete here, so no channel or closing text may follow.
    return;
  }
  std::vector<std::string> wrong;
  for (const Finding& finding : output.Findings(Finding::Topic::Health)) {
    if (!finding.wrong.empty()) wrong.push_back(finding.wrong);
  }
  // Profiles with the newer keys show their failures where PRTG looks: in a
  // channel with a limit and in the closing text.
  std::vector<std::string> failures;
  if (CountsFailures(run)) {
    for (const Failure& failure : output.Failures()) {
      // Quiet failures are left out of both the count and the text, which therefore agree.
      if (!failure.quiet) failures.push_back(failure.text);
    }
    // Written even when the count is 0.
    output.AddChannel(FailuresChannel(failures.size()));
  }
  output.AddClosingText(ClosingText(run.profile.Description, wrong, failures, output.Cautions()));
  output.End();
}

}  // namespace quelbar
