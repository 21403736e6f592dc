/*
 * Turns values already read from a controller into the findings of a health item. A builder makes
 * each channel with its unit, lookup, limits and messages; AddHealthRead then marks the channels
 * as Health and hands the finding to the run's output. Items without a value skip the channels:
 * they start from HealthFinding, set a status and a reason, and carry a failure only where the run
 * should count one. Whether PRTG reads the output decides if a message may name this scan's value.
 */
#include "run/health_findings.h"

#include "plc/s7/startup_records.h"

#include "report/flavour.h"
#include "report/range.h"
#include "run/channel_names.h"
#include "run/prtg_lookups.h"
#include "run/run_state.h"
#include "text/text.h"

namespace quelbar {

namespace {

// The problem text is dropped because callers pass literals. Each literal must parse: ModeChannel
// dereferences the result without asking.
std::optional<Range> RangeOf(const char* text) {
  std::string problem;
  return ParseRange(text, problem);
}

Channel CountChannel(std::string name, std::int64_t value, std::string unit) {
  Channel channel;
  channel.name = std::move(name);
  channel.unit = std::move(unit);
  channel.kind = ChannelKind::Count;
  channel.integer = value;
  return channel;
}

Channel MillisecondsChannel(std::string name, std::int64_t value) {
  Channel channel = CountChannel(std::move(name), value, "ms");
  // Overrides the Count that CountChannel has set.
  channel.kind = ChannelKind::Timing;
  return channel;
}

Finding HealthFinding(const char* item) {
  Finding finding;
  finding.topic = Finding::Topic::Health;
  finding.label = HealthLabel(item);
  return finding;
}

// The value is 1 or 0, and the range "1:" alerts below 1, so just the 0 of a CPU not running is an
// error.
Channel RunChannel(const CpuMode& mode, bool lookup) {
  Channel channel = CountChannel(kCpuRunChannel, mode.running() ? 1 : 0, "");
  channel.error = RangeOf("1:");
  // PRTG keeps the message it got when it created the channel: a running CPU
  // names no mode.
  channel.errorMessage = mode.running() ? "CPU not in RUN" : "CPU not in RUN (" + ModeName(mode.current) + ")";
  if (lookup) channel.lookup = kCpuRunLookup;
  return channel;
}

// The mode itself, judged as its lookup's states say: a CPU starting up
// warns, one stopped, held, defect or in a mode no list names is an error.
// PRTG takes a channel's lookup or its limits, never both: with the lookups
// on, the lookup alone judges it there; else its limits do.
Channel ModeChannel(const CpuMode& mode, bool forPrtg, bool lookups) {
  // With PRTG's lookups on, the channel leaves with its lookup and no range; in the other cases it
  // gets ranges and no lookup.
  Channel channel = CountChannel(kCpuModeChannel, mode.current, "");
  if (forPrtg && lookups) {
    channel.lookup = kCpuModeLookup;
    return channel;
  }
  channel.warning = RangeOf("8:9");  // anything but RUN and RUN-REDUNDANT
  channel.error = RangeOf("5:9");    // anything but those and the three STARTUP modes
  // PRTG keeps the messages it got when it created the channel: those name
  // no mode. The other forms take them from each scan.
  const std::string now = "CPU in " + ModeDescription(mode.current);
  // This scan's text goes to the limit that decides. Mode 6 lies outside 8:9 but inside 5:9, so
  // the warning names it; mode 4 lies outside both, so the error names it and the warning keeps
  // its fixed text. Mode 8 lies inside both and leaves both texts fixed.
  const bool warns = Alerts(*channel.warning, mode.current);
  const bool errs = Alerts(*channel.error, mode.current);
  channel.warningMessage = warns && !errs && !forPrtg ? now : "CPU starting up";
  channel.errorMessage = errs && !forPrtg ? now : "CPU not running";
  return channel;
}

// With the lookups off the channel shows the bare number, as it has no unit to explain it.
Channel LevelChannel(const char* name, int value, const char* lookup, bool lookups) {
  Channel channel;
  channel.name = name;
  channel.kind = ChannelKind::Count;
  channel.integer = value;
  if (lookups) channel.lookup = lookup;
  return channel;
}

// The profile's ranges on a channel, with the message of this scan (`now`)
// or, for PRTG, which keeps the first one it gets, one that names no value.
void Limit(Channel& channel, const std::optional<Range>& warning, const std::optional<Range>& critical,
           const std::string& now, const std::string& forPrtg, bool prtg) {
  channel.warning = warning;
  channel.error = critical;
  const std::string& message = prtg ? forPrtg : now;
  // A message is set only beside its range: a profile that gives no range leaves the channel
  // without a limit and without a text.
  if (channel.warning) channel.warningMessage = message;
  if (channel.error) channel.errorMessage = message;
}

// "Mode Selector" with its lookup and the profile's ranges: the same channel
// on both roads.
Channel SelectorChannel(const Run& run, int position) {
  const ProfileSettings& profile = run.profile;
  Channel selector = LevelChannel(kModeSelectorChannel, position, kModeSelectorLookup, profile.PrtgLookups);
  // The position is named in the message for this scan only; PRTG gets the text that stays true
  // when the selector is turned later.
  Limit(selector, profile.SelectorWarning, profile.SelectorCritical, "Mode selector in " + SelectorName(position),
        "Mode selector outside its range", ReadByPrtg(run.flavour));
  return selector;
}

}  // namespace

std::string HealthLabel(const char* item) { return std::string("Health ") + item; }

// The role is set here for all channels, so the builders above need not know it. An empty `wrong`
// means that the item has nothing to complain about; the channels' own limits are separate from
// it.
void AddHealthRead(Run& run, const char* item, std::vector<Channel> channels, std::string detail, std::string wrong) {
  Finding finding = HealthFinding(item);
  for (Channel& channel : channels) channel.role = ChannelRole::Health;
  finding.channels = std::move(channels);
  finding.detail = std::move(detail);
  finding.wrong = std::move(wrong);
  run.Output().AddFinding(std::move(finding));
}

// One mode read serves both items: with State and Mode chosen, a single finding labelled State
// carries both channels. The caller must have chosen at least one of them, else the finding would
// be a Mode without channels.
void AddStateRead(Run& run, const HealthChoice& choice, const CpuMode& mode) {
  const char* item = choice.state ? "State" : "Mode";
  std::vector<Channel> channels;
  if (choice.state) channels.push_back(RunChannel(mode, run.profile.PrtgLookups));
  if (choice.mode) channels.push_back(ModeChannel(mode, ReadByPrtg(run.flavour), run.profile.PrtgLookups));
  AddHealthRead(run, item, channels, ModeDescription(mode.current),
                mode.running() ? "" : "CPU in " + ModeDescription(mode.current));
}

// Neither time gets a limit here and no `wrong` is given, so this item informs but raises nothing
// itself.
void AddCycleRead(Run& run, std::int64_t lastMs, std::int64_t longestMs, std::string detail) {
  AddHealthRead(run, "Cycle",
                {MillisecondsChannel(kCycleTimeChannel, lastMs), MillisecondsChannel(kCycleTimeMaxChannel, longestMs)},
                std::move(detail));
}

void AddLedsRead(Run& run, const FaultLeds& leds) {
  Channel channel = CountChannel(kFaultLedsChannel, leds.count(), "#");
  // Alerts above 0: a single lit LED is already an error.
  channel.error = RangeOf("~:0");
  // The limit is set in every scan, so the channel needs a message even when no LED is lit and
  // there is none to name.
  channel.errorMessage = leds.lit.empty() ? "Fault LED lit" : "Fault LEDs lit: " + Joined(leds.lit);
  AddHealthRead(run, "LEDs", {channel}, leds.lit.empty() ? "no fault LED lit" : "lit: " + Joined(leds.lit),
                leds.lit.empty() ? "" : "fault LEDs " + Joined(leds.lit));
}

void AddConnectionsRead(Run& run, int free) {
  Channel channel = CountChannel(kFreeConnectionsChannel, free, "#");
  // Alerts below 1, in step with `free < 1` below: 0 free warns and is told as wrong, 1 free does
  // neither.
  channel.warning = RangeOf("1:");
  channel.warningMessage = "No free connection left";
  AddHealthRead(run, "Connections", {channel}, std::to_string(free) + " free", free < 1 ? "no free connection" : "");
}

// The channel has no limit; recent events show up through `wrong` instead. A caller that passes
// `recent` above 0 should pass `newest` too, since that text ends with it.
void AddDiagnosticsRead(Run& run, int recent, const std::string& newest) {
  AddHealthRead(run, "Diagnostics", {CountChannel(kDiagnosticEventsChannel, recent, "#")},
                std::to_string(recent) + " in the last " + std::to_string(kRecentDiagnosticMinutes) + " minutes" +
                    (newest.empty() ? "" : "; newest " + newest),
                recent > 0 ? "newest diagnostic " + newest : "");
}

// Each load stands alone, as either may be absent. With 12 and 20 the detail reads "CPU 12 %,
// communication 20 %"; with the second alone it reads "communication 20 %"; with neither, the
// finding has no channels and an empty detail.
void AddLoadRead(Run& run, std::optional<std::int64_t> cpuPercent, std::optional<std::int64_t> communicationPercent) {
  std::vector<Channel> channels;
  std::string detail;
  if (cpuPercent) {
    channels.push_back(CountChannel(kCpuLoadChannel, *cpuPercent, "%"));
    detail = "CPU " + std::to_string(*cpuPercent) + " %";
  }
  if (communicationPercent) {
    channels.push_back(CountChannel(kCommunicationLoadChannel, *communicationPercent, "%"));
    // The std::string in the middle is needed: the separator and a plain literal are both pointers
    // and could not be added.
    detail += (detail.empty() ? "" : ", ") + std::string("communication ") + std::to_string(*communicationPercent) + " %";
  }
  AddHealthRead(run, "Load", std::move(channels), std::move(detail));
}

// The channel and its ranges judge the valid level; the selector's and the parameters' levels
// appear only in the detail.
void AddProtectionRead(Run& run, const ProtectionRecord& record) {
  const ProfileSettings& profile = run.profile;
  const bool lookups = profile.PrtgLookups;
  const bool prtg = ReadByPrtg(run.flavour);
  Channel selector = SelectorChannel(run, record.selector);
  Channel level = LevelChannel(kProtectionLevelChannel, record.validLevel, kProtectionLevelLookup, lookups);
  Limit(level, profile.ProtectionWarning, profile.ProtectionCritical,
        "Protection level " + std::to_string(record.validLevel), "Protection level outside its range", prtg);
  std::vector<Channel> channels = {selector, level};
  // Any value other than 1 and 2 reads as "none".
  const char* startup = record.startupSwitch == 1 ? "CRST" : record.startupSwitch == 2 ? "WRST" : "none";
  AddHealthRead(run, "Protection", std::move(channels),
                "mode selector " + SelectorName(record.selector) + ", protection level " +
                    std::to_string(record.validLevel) + " (selector " + std::to_string(record.selectorLevel) +
                    ", parameters " + std::to_string(record.parameterLevel) + "), startup switch " + startup);
}

// Files under the same "Protection" label as the full record, but with one channel, because no
// level is known here.
void AddModeSelectorRead(Run& run, int position, const std::string& detail) {
  AddHealthRead(run, "Protection", {SelectorChannel(run, position)}, detail);
}

// No failure is set: a missing item must not turn the run into a failed one.
void AddItemNotOffered(Run& run, const char* item, const std::string& why) {
  Finding finding = HealthFinding(item);
  run.TraceStep(finding.label, "not offered: " + why);
  finding.status = Finding::Status::NotOffered;
  finding.detail = why;
  run.Output().AddFinding(std::move(finding));
}

// The caller picks the status. The trace takes the label as its own argument, while the failure
// stands alone and so gets the label in its text, as in "Health Cycle: " and the reason.
void AddItemFailed(Run& run, const char* item, Finding::Status status, const std::string& why) {
  Finding finding = HealthFinding(item);
  run.TraceStep(finding.label, why);
  finding.status = status;
  finding.detail = why;
  finding.failure = Failure::Plain(finding.label + ": " + why);
  run.Output().AddFinding(std::move(finding));
}

// Adds no trace step, unlike the overload above: ReadHealthList comes here after Judge, which has
// traced the outcome already.
void AddItemFailed(Run& run, const char* item, std::string detail, Failure failure) {
  Finding finding = HealthFinding(item);
  finding.status = Finding::Status::Failed;
  finding.detail = std::move(detail);
  finding.failure = std::move(failure);
  run.Output().AddFinding(std::move(finding));
}

// The trace and the failure say "malformed answer"; the detail holds just the reason, since the
// status tells the rest.
void AddItemMalformed(Run& run, const char* item, const std::string& why) {
  Finding finding = HealthFinding(item);
  run.TraceStep(finding.label, "malformed answer: " + why);
  finding.status = Finding::Status::Malformed;
  finding.detail = why;
  finding.failure = Failure::Plain(finding.label + ": malformed answer: " + why);
  run.Output().AddFinding(std::move(finding));
}

// The status alone marks the item; without a failure the run's result does not suffer from it.
void AddItemUnjudged(Run& run, const char* item, const std::string& why, const std::string& traced) {
  Finding finding = HealthFinding(item);
  run.TraceStep(finding.label, traced.empty() ? why : traced);
  finding.status = Finding::Status::Unshowable;
  finding.detail = why;
  run.Output().AddFinding(std::move(finding));
}

// Must stay in step with the channels the functions above add. The five items of All give 1 + 2 +
// 1 + 1 + 1 = 6; `all` itself adds nothing. It is an upper bound: a load may lack one value, and a
// protection read may give the selector alone.
int HealthChannelCount(const HealthChoice& choice) {
  return (choice.state ? 1 : 0) + (choice.mode ? 1 : 0) + (choice.cycle ? 2 : 0) + (choice.leds ? 1 : 0) +
         (choice.connections ? 1 : 0) + (choice.diagnostics ? 1 : 0) + (choice.load ? 2 : 0) +
         (choice.restarts ? 2 : 0) + (choice.changes ? 2 : 0) + (choice.protection ? 2 : 0);
}

}  // namespace quelbar
