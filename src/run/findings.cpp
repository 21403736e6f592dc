/*
 * Turns step outcomes and values into the findings and failures that run.Output() collects. A step
 * goes through JudgeStep, which traces it and hands back its failure, if any; the caller then adds
 * that failure alone, as ReportStep does, or attaches it to a finding through AddFailedRequestLine
 * or the four-argument AddValueFailed. Those two do not trace, so a judged step is not traced
 * twice. A value that was read becomes a finding with one channel, and one that cannot be shown
 * becomes a finding with a failure and no channel.
 */
#include "run/findings.h"

#include <algorithm>

#include "report/flavour.h"
#include "run/prtg_lookups.h"
#include "run/run_state.h"
#include "text/number_text.h"
#include "text/text.h"

namespace quelbar {

namespace {

std::string Shown(const ValueDefinition& definition) {
  return definition.addressText + " " + std::string(ValueTypeName(definition.type));
}

// What PRTG shows when the value crosses a range, naming the value and where
// the range alerts: "Tank Level above 90 %"; for a BOOL that alerts on one
// state alone, "Door Closed is 0".
std::string LimitMessage(const ValueDefinition& definition, const Range& range) {
  // A BOOL range that alerts on both states or on neither does not single out one state, so it
  // falls through to the general wording.
  if (definition.type == ValueType::kBool && Alerts(range, 0) != Alerts(range, 1)) {
    return definition.name + (Alerts(range, 0) ? " is 0" : " is 1");
  }
  const std::string where = AlertWords(range, definition.unit);
  // Without words for the range the whole message stays empty, rather than being the bare name
  // with a blank after it.
  return where.empty() ? std::string() : definition.name + " " + where;
}

// Expects a value that AddValueRead has already found fit to show. Both number fields are copied,
// and isFloat says which of them counts.
Channel ValueChannel(const Run& run, const ValueDefinition& definition, const PlcValue& value) {
  Channel channel;
  channel.name = definition.name;
  channel.unit = definition.unit;
  channel.kind = ChannelKind::Value;
  channel.role = ChannelRole::Value;
  channel.isFloat = value.isFloat;
  channel.integer = value.integer;
  channel.real = value.real;
  channel.warning = definition.warning;
  channel.error = definition.error;
  if (TakesBoolLookup(run.profile, definition)) channel.lookup = kBoolLookup;
  // Only for PRTG: the plugin form names a crossed range in its own words.
  if (run.profile.PrtgLookups && ReadByPrtg(run.flavour)) {
    if (definition.warning) channel.warningMessage = LimitMessage(definition, *definition.warning);
    if (definition.error) channel.errorMessage = LimitMessage(definition, *definition.error);
  }
  return channel;
}

// The status keeps its default, which stands for a line that was read; callers with a failure set
// Failed themselves.
Finding RequestFinding(const std::string& label, const std::string& detail) {
  Finding finding;
  finding.topic = Finding::Topic::Request;
  finding.label = label;
  finding.detail = detail;
  return finding;
}

}  // namespace

// Nothing is added to the output here, so a caller that drops the result loses the failure from
// everything but the trace. A step "CPU Info" that failed with "timeout" gives the text "CPU Info:
// timeout".
std::optional<Failure> JudgeStep(Run& run, std::string_view name, const StepOutcome& outcome) {
  if (!outcome.failure) {
    run.TraceStep(name);
    return std::nullopt;
  }
  const std::string trimmedName = Trim(name);
  run.TraceStep(trimmedName, *outcome.failure);
  return Failure{trimmedName + ": " + *outcome.failure, std::string(name), outcome.state};
}

bool ReportStep(Run& run, std::string_view name, const StepOutcome& outcome) {
  std::optional<Failure> failure = JudgeStep(run, name, outcome);
  if (failure) run.Output().AddFailure(std::move(*failure));
  // Moving out of an optional leaves it engaged, so this test still tells failure from success
  // after the move above.
  return !failure;
}

// This does not trace; callers that want the text in the trace call TraceStep themselves, as
// ReportProfileProblems does.
void ReportFailure(Run& run, std::string_view text, State state, bool quiet) {
  run.Output().AddFailure(Failure::Plain(std::string(text), state, quiet));
}

// A problem is traced and counts as a failure, while a hint does neither. A second call would
// report them all again.
void ReportProfileProblems(Run& run) {
  for (const std::string& problem : run.profile.Problems) {
    run.TraceStep("Profile", problem);
    ReportFailure(run, "Profile: " + problem);
  }
  // Only the check run and the plugin form show them; the documents stay as they are.
  for (const std::string& hint : run.profile.Hints) run.Output().AddHint(hint);
}

// With read false, label "Clock" and detail "refused" give a failure "Clock: refused" attached to
// the finding, not added separately.
void AddRequestLine(Run& run, const std::string& label, const std::string& detail, bool read) {
  Finding finding = RequestFinding(label, detail);
  if (!read) {
    finding.status = Finding::Status::Failed;
    // The line itself gives the reason; the failure counts it in the summing-up.
    finding.failure = Failure::Plain(label + ": " + detail, State::Warning, /*quiet=*/true);
  }
  run.Output().AddFinding(std::move(finding));
}

// The detail stays empty because the failure carries the reason.
void AddFailedRequestLine(Run& run, const std::string& label, Failure failure) {
  Finding finding = RequestFinding(label, "");
  finding.status = Finding::Status::Failed;
  finding.failure = std::move(failure);
  run.Output().AddFinding(std::move(finding));
}

std::vector<ValueDefinition> ValuesInRoom(Run& run, std::size_t room) {
  const std::vector<ValueDefinition>& all = run.profile.Values;
  // The smaller of the two numbers keeps the copy within the list. With room 3 and values A to E
  // this takes A, B and C, and "D, E" are reported below; with room 0 all are left out.
  std::vector<ValueDefinition> definitions(all.begin(), all.begin() + std::min(room, all.size()));
  if (definitions.size() < all.size()) {
    std::string names;
    for (std::size_t i = definitions.size(); i < all.size(); ++i) names += (names.empty() ? "" : ", ") + all[i].name;
    run.TraceStep("Values", "left out: " + names);
    ReportFailure(run, "Values left out, a PRTG sensor takes at most " + std::to_string(kPrtgMostChannels) +
                           " channels: " + names);
  }
  return definitions;
}

// The "Value " prefix is part of the label, so it also appears in the trace and failure texts that
// callers build from it.
Finding ValueFinding(const ValueDefinition& definition) {
  Finding finding;
  finding.topic = Finding::Topic::Value;
  finding.label = "Value " + definition.name;
  finding.what = Shown(definition);
  return finding;
}

void AddValueRead(Run& run, const ValueDefinition& definition, const std::optional<PlcValue>& value,
                  std::string problem) {
  Finding finding = ValueFinding(definition);
  // A REAL without a text replaces any problem passed in, whereas "no value" is used only when the
  // caller gave no reason of its own.
  if (value && value->isFloat && !FloatText(value->real)) problem = "the REAL is not a number or infinite";
  if (!value && problem.empty()) problem = "no value";
  if (!problem.empty()) {
    // Read, but not to be shown: one failure, traced once.
    run.TraceStep(finding.label, problem);
    finding.status = Finding::Status::Unshowable;
    finding.detail = problem;
    finding.failure = Failure::Plain(finding.label + ": " + problem);
    run.Output().AddFinding(std::move(finding));
    return;
  }
  run.TraceStep(finding.label);
  // The value is present here: a missing one always has a problem text by now and has returned
  // above.
  Channel channel = ValueChannel(run, definition, *value);
  // The text is taken before the channel is moved into the finding. A value 12 with unit "bar"
  // reads "12 bar"; without a unit no blank is added.
  finding.detail = channel.ValueText() + (definition.unit.empty() ? "" : " " + definition.unit);
  finding.channels.push_back(std::move(channel));
  run.Output().AddFinding(std::move(finding));
}

// For a failure that has not been traced yet: it traces the reason, builds the failure from the
// same text and passes both to the overload below.
void AddValueFailed(Run& run, const ValueDefinition& definition, const std::string& why) {
  const std::string label = ValueFinding(definition).label;
  run.TraceStep(label, why);
  AddValueFailed(run, definition, why, Failure::Plain(label + ": " + why));
}

// The caller must have traced the failure already, since nothing here does.
void AddValueFailed(Run& run, const ValueDefinition& definition, std::string detail, Failure failure) {
  Finding finding = ValueFinding(definition);
  finding.status = Finding::Status::Failed;
  finding.detail = std::move(detail);
  finding.failure = std::move(failure);
  run.Output().AddFinding(std::move(finding));
}

}  // namespace quelbar
