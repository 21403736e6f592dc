/*
 * Turns the profile's value lines into checked definitions, then reads those definitions from the
 * controller and reports them as findings. The two halves meet in the profile settings:
 * AcceptValueLines stores the definitions and must run before ReadProcessValues can find any. The
 * read keeps definitions, addresses and results in one shared order, so that an index alone ties a
 * result to its value.
 */
#include "run/process_values.h"

#include <algorithm>

#include "plc/s7/value_decoding.h"
#include "plc/s7/value_reads.h"
#include "run/channel_names.h"
#include "run/outcome_check.h"
#include "run/run_state.h"
#include "run/tracing.h"
#include "text/text.h"

namespace quelbar {

namespace {

// Names a call's values for the trace, counting from 1 where the indices count from 0. Only the
// first and last index are used: {0, 1, 2} gives "values 1-3", and {4} gives "value 5".
std::string CallItems(const std::vector<std::size_t>& items) {
  if (items.empty()) return "no value";
  const std::string first = std::to_string(items.front() + 1);
  return items.size() == 1 ? "value " + first : "values " + first + "-" + std::to_string(items.back() + 1);
}

}  // namespace

void AcceptValueLines(ProfileSettings& settings) {
  // Channel names the run may use itself are gathered first, for the value lines to be checked
  // against. The health and Web API settings must therefore be settled before this point.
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

std::int64_t ReadProcessValues(Run& run, std::size_t room) {
  const std::vector<ValueDefinition> definitions = ValuesInRoom(run, room);
  std::vector<S7Address> addresses;
  for (const ValueDefinition& definition : definitions) addresses.push_back(definition.address);

  const ValueReads reads = ReadValues(*run.client, run, addresses);
  Trace(run, "SPS Values: " + std::to_string(definitions.size()) + " in " + std::to_string(reads.calls.size()) +
                 " multi-read call" + (reads.calls.size() == 1 ? "" : "s"));
  std::int64_t time = 0;
  for (const ValueReads::Call& call : reads.calls) {
    // Failed calls count towards the time as well.
    time += call.outcome.execTime;
    // A call that fails as a whole is reported with each of its values below.
    run.TraceStep("Multiread " + CallItems(call.items), call.outcome.code == 0 ? "" : Trim(call.outcome.text));
  }

  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const ValueDefinition& definition = definitions[i];
    const ItemRead& read = reads.items[i];
    // Tested before the code, so a value too big for the PDU gets its own status and never reaches
    // Judge or the decoder.
    if (!read.fits) {
      Finding finding = ValueFinding(definition);
      finding.status = Finding::Status::TooBig;
      finding.failure = Failure::Plain(finding.label + ": its answer does not fit the negotiated PDU");
      run.Output().AddFinding(std::move(finding));
      continue;
    }
    Outcome outcome;
    outcome.code = read.code;
    outcome.text = read.text;
    if (read.code != 0) {
      std::optional<Failure> failure = Judge(run, outcome, ValueFinding(definition).label);
      // A negative code is shown as "Library Error", a positive one with its own trimmed text.
      AddValueFailed(run, definition, read.code < 0 ? "Library Error" : Trim(read.text), std::move(*failure));
      continue;
    }
    std::string problem;
    const std::optional<PlcValue> value = DecodeValueBytes(definition.type, read.bytes.data(), read.bytes.size(), problem);
    // Bytes that could not be decoded take this path too, with the problem passed along beside the
    // optional value.
    AddValueRead(run, definition, value, problem);
  }
  return time;
}

}  // namespace quelbar
