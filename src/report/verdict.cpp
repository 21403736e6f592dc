/*
 * Judges a run for a monitor: one state, the problems in order of importance and a summary line.
 * Entries that count against the run become problems, the worst state among them becomes the
 * verdict, and the summary quotes the first problem. It needs the complete record, because whether
 * the controller answered and the document ended is looked up across all entries.
 */
#include "report/verdict.h"

#include <algorithm>

#include "text/text.h"

namespace quelbar {

namespace {

// A crossed range in words: the channel's own message with the value, or the
// value with the range it crossed.
std::string Crossed(const std::string& shown, const std::string& message, const std::string& range) {
  return message.empty() ? shown + " (" + range + ")" : message + " (" + shown + ")";
}

// Collects the problems in the order of the entries; sorting is left to JudgeRun. A finding counts
// only if it carries a failure, and a channel only if it crosses a range.
std::vector<Problem> Problems(const ScanResult& result) {
  std::vector<Problem> problems;
  for (const Entry& entry : result.Entries()) {
    switch (entry.kind) {
      case Entry::Kind::Failure:
        problems.push_back({entry.failure.state, Trim(entry.failure.text)});
        break;
      case Entry::Kind::Finding:
        if (entry.finding.failure) problems.push_back({entry.finding.failure->state, Trim(entry.finding.failure->text)});
        break;
      case Entry::Kind::Fatal:
        problems.push_back({State::Critical, Trim(entry.text)});
        break;
      // Has searches the whole record, so a Connected entry added after the hint counts too.
      case Entry::Kind::Hint:
        // A set-up mistake warns; it cannot lift a run that never reached
        // the controller above UNKNOWN.
        problems.push_back({result.Has(Entry::Kind::Connected) ? State::Warning : State::Unknown, Trim(entry.text)});
        break;
      case Entry::Kind::Channel:
        if (std::optional<Problem> crossed = CrossedRange(entry.channel)) problems.push_back(std::move(*crossed));
        break;
      default:
        break;
    }
  }
  // Without this, a run that stopped early and reported nothing would pass as having no problems.
  // A run with a problem already on the list needs no such entry.
  if (problems.empty() && !Judged(result)) {
    problems.push_back({State::Unknown, "the run ended before the controller was judged"});
  }
  return problems;
}

}  // namespace

std::optional<Problem> CrossedRange(const Channel& channel) {
  // A channel with this role yields no problem here, whatever ranges it has.
  if (channel.role == ChannelRole::Failures) return std::nullopt;
  const double value = channel.Number();
  const std::string shown =
      channel.name + " is " + channel.ValueText() + (channel.kind == ChannelKind::Timing ? " ms" : "");
  // The error range is tested first, so a value that crosses both ranges gives one Critical
  // problem and no Warning. With warning "10" and error "20", 25 is Critical and 15 is Warning.
  if (channel.error && Alerts(*channel.error, value)) {
    return Problem{State::Critical, Crossed(shown, channel.errorMessage, "critical " + channel.error->text),
                   channel.leads};
  }
  if (channel.warning && Alerts(*channel.warning, value)) {
    return Problem{State::Warning, Crossed(shown, channel.warningMessage, "warning " + channel.warning->text),
                   channel.leads};
  }
  return std::nullopt;
}

bool Judged(const ScanResult& result) {
  // Both are needed: a run closed by EndFatally has no End and is not judged even if the
  // controller answered.
  return result.Has(Entry::Kind::Connected) && result.Has(Entry::Kind::End);
}

Verdict JudgeRun(const ScanResult& result) {
  std::vector<Problem> problems = Problems(result);
  // The stable partition keeps the recorded order within both groups. Warning A, Critical B and a
  // leading Warning C become C, A, B here; the two passes below then put B first as the worst,
  // giving B, C, A and the summary "B (and 2 more)".
  std::stable_partition(problems.begin(), problems.end(), [](const Problem& problem) { return problem.leads; });
  Verdict verdict;
  for (const Problem& problem : problems) verdict.state = Worse(verdict.state, problem.state);
  for (const Problem& problem : problems) {
    if (problem.state == verdict.state) verdict.problems.push_back(problem);
  }
  // The remaining problems are not sorted by severity among themselves; they keep the order from
  // the partition.
  for (const Problem& problem : problems) {
    if (problem.state != verdict.state) verdict.problems.push_back(problem);
  }
  if (verdict.problems.empty()) {
    verdict.summary = "System Informations / Responses";
    for (const Channel& channel : result.Channels()) {
      // If several channels have this role, the last one sets the summary.
      if (channel.role == ChannelRole::ResponseTotal) verdict.summary = "response time " + channel.ValueText() + " ms";
    }
  } else {
    verdict.summary = verdict.problems.front().text;
    if (verdict.problems.size() > 1) {
      verdict.summary += " (and " + std::to_string(verdict.problems.size() - 1) + " more)";
    }
  }
  return verdict;
}

std::vector<Failure> JudgedFailures(const ScanResult& result) {
  std::vector<Failure> failures = result.Failures();
  for (const Entry& entry : result.Entries()) {
    // Fatal texts go behind all other failures, whatever their place in the record. They are added
    // before the trimming below so that it covers them too.
    if (entry.kind == Entry::Kind::Fatal) failures.push_back(Failure::Plain(entry.text, State::Critical));
  }
  for (Failure& failure : failures) failure.text = Trim(failure.text);
  return failures;
}

}  // namespace quelbar
