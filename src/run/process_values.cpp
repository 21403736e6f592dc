#include "run/process_values.h"

#include "plc/value_decoding.h"
#include "plc/value_reads.h"
#include "run/outcome_check.h"
#include "run/run_state.h"
#include "run/tracing.h"
#include "text/number_text.h"
#include "text/text.h"

namespace quelbar {

namespace {

// The run's own channels: a value may not take their names.
const std::vector<std::string> kRunChannelNames = {
    "Pdu Connection-Time", "Get Szl/Block-Listing", "Get Szl-Listing", "Get Digital In/Outputs",
    "Pdu Disconnect-Time", "Pdu Response-Time",     "Get Values",      "CPU Run",
    "Cycle Time",          "Cycle Time Max",        "Fault LEDs",      "Free Connections",
    "Diagnostic Events"};

std::string CallItems(const std::vector<std::size_t>& items) {
  if (items.empty()) return "no value";
  const std::string first = std::to_string(items.front() + 1);
  return items.size() == 1 ? "value " + first : "values " + first + "-" + std::to_string(items.back() + 1);
}

std::string Shown(const ValueDefinition& definition) {
  return definition.addressText + " " + std::string(ValueTypeName(definition.type));
}

Channel ValueChannel(const ValueDefinition& definition, const PlcValue& value) {
  Channel channel;
  channel.name = definition.name;
  channel.unit = definition.unit;
  channel.kind = ChannelKind::Value;
  channel.isFloat = value.isFloat;
  channel.integer = value.integer;
  channel.real = value.real;
  channel.warning = definition.warning;
  channel.error = definition.error;
  return channel;
}

}  // namespace

void AcceptValueLines(ProfileSettings& settings) {
  ValueLines lines = CollectValueLines(settings.ValueLines, kRunChannelNames, settings.PlcFamily == "LOGO!");
  for (const ValueLineProblem& problem : lines.problems) {
    settings.Problems.push_back("SPS-Value..: \"" + problem.line + "\": " + problem.problem);
  }
  settings.Values = std::move(lines.definitions);
}

ValuesReport ReadProcessValues(Run& run) {
  ValuesReport report;
  const std::vector<ValueDefinition>& definitions = run.profile.Values;
  std::vector<S7Address> addresses;
  for (const ValueDefinition& definition : definitions) addresses.push_back(definition.address);

  const plc::ValueReads reads = plc::ReadValues(*run.client, run, addresses);
  Trace(run, "SPS Values: " + std::to_string(definitions.size()) + " in " + std::to_string(reads.calls.size()) +
                 " multi-read call" + (reads.calls.size() == 1 ? "" : "s"));
  std::int64_t time = 0;
  for (const plc::ValueReads::Call& call : reads.calls) {
    if (call.outcome.notMade) ReportDeadline(run);
    time += call.outcome.execTime;
    // A call that fails as a whole is reported with each of its values below.
    Trace(run, std::string(call.outcome.code == 0 ? "SPS" : "SPx") + " Multiread " + CallItems(call.items) +
                   (call.outcome.code == 0 ? ": OK" : " --> " + Trim(call.outcome.text)));
  }
  report.channels.push_back(Channel::Timing("Get Values", time));

  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const ValueDefinition& definition = definitions[i];
    const plc::ItemRead& read = reads.items[i];
    const std::string name = "Value " + definition.name;
    if (!read.fits) {
      ReportFailure(run, name + ": its answer does not fit the negotiated PDU");
      report.checkLines.push_back("* " + name + ":  " + Shown(definition) + " does not fit the PDU");
      continue;
    }
    Outcome outcome;
    outcome.code = read.code;
    outcome.text = read.text;
    if (!CheckOutcome(run, outcome, name)) {
      report.checkLines.push_back("* " + name + ":  " + Shown(definition) + " failed (" +
                                  (read.code < 0 ? "Library Error" : Trim(read.text)) + ")");
      continue;
    }
    std::string problem;
    const std::optional<PlcValue> value = DecodeValue(definition.type, read.bytes.data(), read.bytes.size(), problem);
    if (value && value->isFloat && !FloatText(value->real)) problem = "the REAL is not a number or infinite";
    if (!problem.empty()) {
      Trace(run, "SPx " + name + " --> " + problem);
      ReportFailure(run, name + ": " + problem);
      report.checkLines.push_back("* " + name + ":  " + Shown(definition) + " cannot be shown (" + problem + ")");
      continue;
    }
    Channel channel = ValueChannel(definition, *value);
    report.checkLines.push_back("* " + name + ":  " + Shown(definition) + " = " + channel.ValueText() +
                                (definition.unit.empty() ? "" : " " + definition.unit));
    report.channels.push_back(std::move(channel));
  }
  return report;
}

}  // namespace quelbar
