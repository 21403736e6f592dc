/*
 * Turns what a controller reports about itself into health findings: startups counted from its
 * diagnostic buffer, and identifications compared with those an earlier scan left in a file. The
 * ReadRestarts path needs no file, while AddChanges and AddRestartsByCpuId share KeepAndJudge,
 * which reads the kept file, judges and writes it back. A step that fails here adds a finding
 * under the item's name and returns early, so channels are built only from complete data. The
 * Accept functions must have filled the settings before the reads, which take the window and the
 * folder from them.
 */
#include "run/restart_health.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "plc/s7/startup_records.h"
#include "report/range.h"
#include "run/change_watch.h"
#include "run/channel_names.h"
#include "run/health_list_read.h"
#include "run/health_findings.h"
#include "run/platform.h"
#include "run/private_files.h"
#include "run/run_state.h"
#include "text/ascii_case.h"
#include "text/date_time.h"
#include "text/text.h"

namespace quelbar {

namespace {

// 31,622,400 s, the upper end that ParseWindow still accepts.
constexpr std::int64_t kMaxWindowSeconds = 366 * 86400;
constexpr double kSecondsPerDay = 86400.0;

struct WindowUnit {
  char letter;
  std::int64_t seconds;
};
// The order from largest to smallest matters: WindowText takes the first unit that divides the
// seconds evenly, so with the seconds first it would write every window in seconds.
constexpr WindowUnit kWindowUnits[] = {{'d', 86400}, {'h', 3600}, {'m', 60}, {'s', 1}};

// A count that warns above 0, with the message the forms show: PRTG keeps
// the one it got when it created the channel, so it gets one that names no
// moment.
Channel ChangeCountChannel(const char* name, int count, const std::string& now, const std::string& forPrtg, bool prtg) {
  Channel channel;
  channel.name = name;
  channel.unit = "#";
  channel.kind = ChannelKind::Count;
  channel.integer = count;
  std::string problem;
  // The range has no lower end and stops at 0, so a count of 0 is inside it and 1 already warns.
  channel.warning = ParseRange("~:0", problem);
  // An empty `now` means that nothing happened within the window; the fixed wording then stands
  // in, so the channel still has a message.
  channel.warningMessage = prtg || now.empty() ? forPrtg : now;
  channel.leads = true;
  return channel;
}

// Clock values count days, with the time as the fraction. The lower bound refuses the 0 that
// run.plcClock holds until a read succeeds; the upper one is the day after 31 December 9999.
bool ClockValid(double clock) { return std::isfinite(clock) && clock > 1.0 && clock < 2958466.0; }

std::string Moment(double dateTime) { return FormatMoment(dateTime); }

// The item is a parameter because Changes and Protection both decode this record, and a malformed
// one must be reported under the name of the item that asked.
std::optional<ProtectionRecord> ReadProtection(Run& run, const char* item) {
  SzlAnswer answer;
  const auto view = ReadHealthList(run, item, kSzlProtection, answer);
  if (!view) return std::nullopt;
  const Decoded<ProtectionRecord> decoded = DecodeProtection(*view);
  if (!decoded.ok()) {
    AddItemMalformed(run, item, decoded.problem);
    return std::nullopt;
  }
  return decoded.value;
}

// The newest change within the window, in words: "program changed
// 2026-12-18 09:41 (checksum 8C03 E461, was 2A00 1351)".
std::string ChangeText(const char* what, const std::vector<IdentificationChange>& changes, int within) {
  // `within` is the number of changes inside the window, not a time. When it is 0 the text stays
  // empty even if older changes are kept, and AddChanges relies on that to tell whether there is
  // something to warn about.
  if (within == 0 || changes.empty()) return {};
  const IdentificationChange& newest = changes.back();
  return std::string(what) + " changed " + Moment(newest.when) + " (checksum " + IdentificationText(newest.now) +
         ", was " + IdentificationText(newest.was) + ")";
}

// Unlike ChangeText this ignores the window: it describes the newest change still kept, however
// old, for the detail text.
std::string LastChange(const char* what, const std::vector<IdentificationChange>& changes) {
  if (changes.empty()) return std::string(what) + " not seen changing";
  return std::string(what) + " last changed " + Moment(changes.back().when) + " (was " +
         IdentificationText(changes.back().was) + ")";
}

// What was kept for the controller in `path`, compared with what it says now
// and kept again; empty when no folder keeps it or the file cannot be used
// (the item's finding says which).
std::optional<ChangeJudgement> KeepAndJudge(Run& run, const char* item, const std::string& folder,
                                            const std::string& path, std::uint32_t hardware, std::uint32_t program,
                                            double clock) {
  // Must come before any use of `path`, which the callers build from the folder even when that is
  // empty.
  if (folder.empty()) {
    AddItemNotOffered(run, item, "no state folder to keep what it compares in between scans");
    return std::nullopt;
  }
  std::string problem;
  if (!PreparePrivateFolder(folder, problem)) {
    AddItemFailed(run, item, Finding::Status::Failed, "state folder: " + problem);
    return std::nullopt;
  }
  // Stays empty when there is no file yet, which is how a controller's first scan reaches
  // JudgeIdentifications.
  std::optional<KeptIdentifications> kept;
  if (FileExists(path)) {
    const std::optional<std::string> text = ReadPrivateFile(path, problem);
    // A file that exists but cannot be read ends the item. Going on as if it were a first scan
    // would overwrite the kept history below.
    if (!text) {
      AddItemFailed(run, item, Finding::Status::Failed, "kept file: " + problem);
      return std::nullopt;
    }
    kept = ParseKeptIdentifications(*text);
  }
  ChangeJudgement judged = JudgeIdentifications(kept, hardware, program, clock, run.profile.WindowSeconds);
  // Written on every scan, changed or not. If the write fails the judgement is dropped too, since
  // the next scan would compare with the old content again.
  if (!WritePrivateFile(path, KeptIdentificationsText(judged.kept) + "\n", problem)) {
    AddItemFailed(run, item, Finding::Status::Failed, "kept file: " + problem);
    return std::nullopt;
  }
  return judged;
}

// Judges the record's two identifications against the kept ones. The checks run before
// KeepAndJudge because that call rewrites the file: values that are not valid, or a change without
// a usable time, must not get into it.
void AddChanges(Run& run, const ProtectionRecord& record) {
  const char* item = "Changes";
  char valid[16];
  std::snprintf(valid, sizeof valid, "0x%04X", static_cast<unsigned>(record.validWord));
  const std::string ids = "program " + IdentificationText(record.program) + ", hardware " +
                          IdentificationText(record.hardware) + ", valid flag " + valid;
  if (!record.identificationsValid()) {
    AddItemUnjudged(run, item, ids + ": the CPU marks its identifications not valid");
    return;
  }
  if (!ClockValid(run.plcClock)) {
    AddItemUnjudged(run, item, ids + ": no controller clock to place a change in time");
    return;
  }
  const std::string folder = IdentificationsFolder(run.profile);
  // Address, rack and slot together pick the file, so that two CPUs behind one address are not
  // compared with each other.
  const std::string path = IdentificationsPath(folder, run.profile.IpAddress, run.profile.Rack, run.profile.Slot);
  const std::optional<ChangeJudgement> judged =
      KeepAndJudge(run, item, folder, path, record.hardware, record.program, run.plcClock);
  if (!judged) return;
  const bool prtg = ReadByPrtg(run.flavour);
  const std::string program = ChangeText("program", judged->kept.programChanges, judged->programChanges);
  const std::string hardware =
      ChangeText("hardware configuration", judged->kept.hardwareChanges, judged->hardwareChanges);
  // Both channels are present even with a count of 0, so the set of channels does not vary from
  // scan to scan.
  std::vector<Channel> channels = {
      ChangeCountChannel(kProgramChangesChannel, judged->programChanges, program, "User program changed", prtg),
      ChangeCountChannel(kHardwareChangesChannel, judged->hardwareChanges, hardware,
                         "Hardware configuration changed", prtg)};
  std::string detail = ids + "; ";
  detail += judged->first ? "first scan: identifications recorded"
                          : LastChange("program", judged->kept.programChanges) + ", " +
                                LastChange("hardware", judged->kept.hardwareChanges);
  // Empty when neither changed within the window; with both changed the two texts are joined by ";
  // ", and with one there is no separator.
  std::string wrong = program;
  if (!hardware.empty()) wrong += (wrong.empty() ? "" : "; ") + hardware;
  AddHealthRead(run, item, std::move(channels), std::move(detail), std::move(wrong));
}

}  // namespace

// "24h" gives the digits "24" and the unit 3600, so 86400; "90" ends in no unit letter and stays
// at 90 s. Capitals and a blank before the letter are accepted, as in "30 M".
std::optional<std::int64_t> ParseWindow(const std::string& text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return std::nullopt;
  std::int64_t unit = 1;
  std::string digits = trimmed;
  for (const WindowUnit& known : kWindowUnits) {
    if (AsciiUpper(trimmed.back()) == AsciiUpper(known.letter)) {
      unit = known.seconds;
      // Cut from `trimmed`, not from `digits`, so only one letter is ever removed and "5hm" fails
      // the digit check below.
      digits = Trim(trimmed.substr(0, trimmed.size() - 1));
    }
  }
  // A lone "h" leaves no digits. The limit of 8 keeps the product far inside 64 bits: 99,999,999
  // days are about 8.6e12 s.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::int64_t number = 0;
  for (const char c : digits) {
    // Refuses signs and fractions as well, so "-5" and "1.5h" are no windows.
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  const std::int64_t seconds = number * unit;
  // The limit applies to the product, whatever the unit: 366d passes, while 367d and 9000h
  // (32,400,000 s) do not.
  if (seconds < 1 || seconds > kMaxWindowSeconds) return std::nullopt;
  return seconds;
}

// Takes the largest unit that divides without a remainder: 5400 gives "90m", because neither a day
// nor an hour divides it, and 86400 gives "1d".
std::string WindowText(std::int64_t seconds) {
  for (const WindowUnit& unit : kWindowUnits) {
    if (seconds % unit.seconds == 0) return std::to_string(seconds / unit.seconds) + unit.letter;
  }
  return std::to_string(seconds) + "s";
}

namespace {

// "WARN[;CRIT]", either part empty for none.
void AcceptLimits(ProfileSettings& settings, const char* key, const std::string& text, std::optional<Range>& warning,
                  std::optional<Range>& critical) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return;
  const std::size_t split = trimmed.find(';');
  // Without a semicolon `split` is npos and the first part is the whole text. "@2:2" thus sets
  // only the warning and ";@2:2" only the critical range.
  const std::string parts[] = {Trim(trimmed.substr(0, split)),
                               split == std::string::npos ? std::string() : Trim(trimmed.substr(split + 1))};
  std::optional<Range>* targets[] = {&warning, &critical};
  for (int i = 0; i < 2; ++i) {
    // An empty part leaves its range untouched and is not a problem.
    if (parts[i].empty()) continue;
    std::string problem;
    *targets[i] = ParseRange(parts[i], problem);
    // A bad part is reported with the whole text, and the loop goes on, so the other part still
    // takes effect and two bad parts give two problems.
    if (!*targets[i]) {
      settings.Problems.push_back(std::string(key) + "\"" + text + "\" is no range: " +
                                  (problem.empty() ? "empty" : problem));
    }
  }
}

}  // namespace

void AcceptSwitchLimits(ProfileSettings& settings) {
  AcceptLimits(settings, "SPS-Switch.: ", settings.SelectorLimitsText, settings.SelectorWarning,
               settings.SelectorCritical);
  AcceptLimits(settings, "SPS-Protect: ", settings.ProtectionLimitsText, settings.ProtectionWarning,
               settings.ProtectionCritical);
}

void AcceptWindow(ProfileSettings& settings) {
  if (Trim(settings.WindowText).empty()) return;
  if (const std::optional<std::int64_t> seconds = ParseWindow(settings.WindowText)) {
    settings.WindowSeconds = *seconds;
    return;
  }
  // WindowSeconds is left as it was, and the message holds because its initial value is 86400.
  settings.Problems.push_back("SPS-Window.: \"" + settings.WindowText +
                              "\" is no window (such as 24h, 30m, 90s or 2d, up to 366d); the run counts a day");
}

std::string IdentificationsFolder(const ProfileSettings& settings) {
  const std::string text = Trim(settings.StateFolderText);
  // KeepAndJudge reports this empty folder as an item that is not offered, not as a failure.
  if (EqualsIgnoringAsciiCase(text, "Off")) return {};
  return text.empty() ? DefaultStateFolder() : text;
}

namespace {

// "Restarts" on either road: the startups counted within the window.
Channel RestartsChannel(const Run& run, int count, const std::string& now) {
  return ChangeCountChannel(kRestartsChannel, count, now, "CPU restarted within the last " + WindowText(run.profile.WindowSeconds),
                            ReadByPrtg(run.flavour));
}

}  // namespace

// Counts the startups among the buffer's entries that lie within the window before run.plcClock,
// so the controller clock must have been read first. Nothing is kept between scans here.
void ReadRestarts(Run& run) {
  const char* item = "Restarts";
  SzlAnswer answer;
  const auto view = ReadHealthList(run, item, kSzlDiagnosticBuffer, answer);
  if (!view) return;
  const Decoded<std::vector<BufferEvent>> decoded = DecodeBufferEvents(*view);
  if (!decoded.ok()) {
    AddItemMalformed(run, item, decoded.problem);
    return;
  }
  const std::int64_t window = run.profile.WindowSeconds;
  const std::optional<StartupCount> counted = CountStartups(*decoded.value, run.plcClock, window);
  if (!counted) {
    AddItemUnjudged(run, item, "no controller clock to compare the entries with");
    return;
  }
  std::string now;
  // Left empty when nothing counts, which selects the channel's fixed wording. One startup gives
  // "CPU restarted" and its moment; three give "CPU restarted 3 times, last" and the newest
  // moment.
  if (counted->count > 0 && counted->last) {
    now = "CPU restarted " + (counted->count > 1 ? std::to_string(counted->count) + " times, last " : std::string()) +
          Moment(*counted->last);
  }
  std::vector<Channel> channels = {RestartsChannel(run, counted->count, now)};
  std::string detail = std::to_string(counted->count) + (counted->count == 1 ? " startup" : " startups") +
                       " in the last " + WindowText(window);
  // When the buffer does not cover the whole window the count is only a lower bound, and the
  // detail says so.
  if (!counted->complete && counted->oldest) {
    detail += " (at least: the buffer reaches back only to " + Moment(*counted->oldest) + ")";
  }
  if (counted->last) {
    // The difference is in days: 0.5 becomes 43200 s. An entry stamped later than the clock would
    // give a negative age, so it is held at 0.
    const std::int64_t seconds =
        std::max<std::int64_t>(0, std::llround((run.plcClock - *counted->last) * kSecondsPerDay));
    // This channel exists only when the buffer shows a startup; otherwise it is left out rather
    // than given a made-up age.
    Channel since;
    since.name = kSinceStartupChannel;
    since.unit = "s";
    since.kind = ChannelKind::Count;
    since.integer = seconds;
    since.seconds = true;
    channels.push_back(since);
    detail += "; last startup " + Moment(*counted->last) + ", " + std::to_string(seconds) + " s ago";
  } else {
    detail += "; last startup: more than the buffer holds" +
              (counted->oldest ? " (it reaches back to " + Moment(*counted->oldest) + ")" : std::string());
  }
  AddHealthRead(run, item, std::move(channels), std::move(detail), now);
}

// Reuses the identification file format: the CPU id takes the program's place and the hardware is
// a constant 0, so only programChanges carries meaning here.
void AddRestartsByCpuId(Run& run, const std::string& cpuId, std::int64_t unixSeconds) {
  const char* item = "Restarts";
  constexpr double kUnixEpochDay = 25569.0;  // 1 January 1970 as a date-time value
  // A Unix time of 86400 becomes 25570.0, 2 January 1970, the same day scale as the controller
  // clock.
  const double clock = kUnixEpochDay + static_cast<double>(unixSeconds) / kSecondsPerDay;
  const std::string folder = IdentificationsFolder(run.profile);
  // The port takes the place of rack and slot in telling controllers at one address apart.
  const std::string path = CpuIdPath(folder, run.profile.IpAddress, run.profile.WebApiPort);
  const std::optional<ChangeJudgement> judged = KeepAndJudge(run, item, folder, path, 0, CpuIdBits(cpuId), clock);
  if (!judged) return;
  const std::int64_t window = run.profile.WindowSeconds;
  const std::vector<IdentificationChange>& seen = judged->kept.programChanges;
  std::string now;
  // The text says "seen" because the moment is that of the scan that met the new id, not of the
  // restart; several restarts between two scans show as one.
  if (judged->programChanges > 0 && !seen.empty()) now = "CPU restarted, seen " + Moment(seen.back().when) + " (UTC)";
  std::vector<Channel> channels = {RestartsChannel(run, judged->programChanges, now)};
  std::string detail = std::to_string(judged->programChanges) + (judged->programChanges == 1 ? " restart" : " restarts") +
                       " seen in the last " + WindowText(window) + " (by the CPU id)";
  if (judged->first) detail += "; first scan: CPU id recorded";
  if (!judged->first && !seen.empty()) detail += "; last seen " + Moment(seen.back().when) + " (UTC)";
  AddHealthRead(run, item, std::move(channels), std::move(detail), now);
}

void ReadProtectionAndChanges(Run& run, const HealthChoice& choice) {
  // The items are handled independently: a failure in Changes does not keep Protection from being
  // read.
  if (choice.changes) {
    if (const auto record = ReadProtection(run, "Changes")) AddChanges(run, *record);
  }
  if (choice.protection) {
    if (const auto record = ReadProtection(run, "Protection")) AddProtectionRead(run, *record);
  }
}

}  // namespace quelbar
