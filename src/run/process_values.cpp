#include "run/process_values.h"

#include <algorithm>

#include "plc/s7/value_decoding.h"
#include "plc/s7/value_reads.h"
#include "run/channel_names.h"
#include "run/outcome_check.h"
#include "run/prtg_lookups.h"
#include "run/run_state.h"
#include "run/tracing.h"
#include "text/number_text.h"
#include "text/text.h"

namespace quelbar {

namespace {

std::string CallItems(const std::vector<std::size_t>& items) {
  if (items.empty()) return "no value";
  const std::string first = std::to_string(items.front() + 1);
  return items.size() == 1 ? "value " + first : "values " + first + "-" + std::to_string(items.back() + 1);
}

std::string Shown(const ValueDefinition& definition) {
  return definition.addressText + " " + std::string(ValueTypeName(definition.type));
}

// What PRTG shows when the value crosses a range, naming the value and where
// the range alerts: "Tank Level above 90 %"; for a BOOL that alerts on one
// state alone, "Door Closed is 0".
std::string LimitMessage(const ValueDefinition& definition, const Range& range) {
  if (definition.type == ValueType::kBool && Alerts(range, 0) != Alerts(range, 1)) {
    return definition.name + (Alerts(range, 0) ? " is 0" : " is 1");
  }
  const std::string where = AlertWords(range, definition.unit);
  return where.empty() ? std::string() : definition.name + " " + where;
}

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

}  // namespace

void AcceptValueLines(ProfileSettings& settings) {
  std::vector<std::string> taken(std::begin(kRunChannelNames), std::end(kRunChannelNames));
  if (settings.Health.mode) taken.emplace_back(kCpuModeChannel);
  if (settings.Health.restarts) taken.insert(taken.end(), {kRestartsChannel, kSinceStartupChannel});
  if (settings.Health.changes) taken.insert(taken.end(), {kProgramChangesChannel, kHardwareChangesChannel});
  if (settings.Health.protection) taken.insert(taken.end(), {kModeSelectorChannel, kProtectionLevelChannel});
  if (settings.WebApi) {
    for (const char* name : {kCpuModeChannel, kCpuLoadChannel, kCommunicationLoadChannel, kHttpsConnectionChannel,
                             kWebLoginChannel, kWebRequestChannel, kWebLogoutChannel, kWebResponseChannel}) {
      taken.emplace_back(name);
    }
  }
  ValueLines lines = CollectValueLines(settings.ValueLines, taken, settings.IsLogo() && !settings.WebApi, settings.WebApi);
  for (const ValueLineProblem& problem : lines.problems) {
    settings.Problems.push_back("SPS-Value..: \"" + problem.line + "\": " + problem.problem);
  }
  settings.Values = std::move(lines.definitions);
}

std::vector<ValueDefinition> ValuesInRoom(Run& run, std::size_t room) {
  const std::vector<ValueDefinition>& all = run.profile.Values;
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

std::int64_t ReadProcessValues(Run& run, std::size_t room) {
  const std::vector<ValueDefinition> definitions = ValuesInRoom(run, room);
  std::vector<S7Address> addresses;
  for (const ValueDefinition& definition : definitions) addresses.push_back(definition.address);

  const ValueReads reads = ReadValues(*run.client, run, addresses);
  Trace(run, "SPS Values: " + std::to_string(definitions.size()) + " in " + std::to_string(reads.calls.size()) +
                 " multi-read call" + (reads.calls.size() == 1 ? "" : "s"));
  std::int64_t time = 0;
  for (const ValueReads::Call& call : reads.calls) {
    time += call.outcome.execTime;
    // A call that fails as a whole is reported with each of its values below.
    run.TraceStep("Multiread " + CallItems(call.items), call.outcome.code == 0 ? "" : Trim(call.outcome.text));
  }

  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const ValueDefinition& definition = definitions[i];
    const ItemRead& read = reads.items[i];
    Finding finding = ValueFinding(definition);
    if (!read.fits) {
      finding.status = Finding::Status::TooBig;
      finding.failure = Failure::Plain(finding.label + ": its answer does not fit the negotiated PDU");
      run.Output().AddFinding(std::move(finding));
      continue;
    }
    Outcome outcome;
    outcome.code = read.code;
    outcome.text = read.text;
    if (read.code != 0) {
      finding.status = Finding::Status::Failed;
      finding.detail = read.code < 0 ? "Library Error" : Trim(read.text);
      finding.failure = Judge(run, outcome, finding.label);
      run.Output().AddFinding(std::move(finding));
      continue;
    }
    std::string problem;
    const std::optional<PlcValue> value = DecodeValueBytes(definition.type, read.bytes.data(), read.bytes.size(), problem);
    AddValueRead(run, definition, value, problem);
  }
  return time;
}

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
  Channel channel = ValueChannel(run, definition, *value);
  finding.detail = channel.ValueText() + (definition.unit.empty() ? "" : " " + definition.unit);
  finding.channels.push_back(std::move(channel));
  run.Output().AddFinding(std::move(finding));
}

}  // namespace quelbar
