#include "run/profile.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "run/errors.h"
#include "run/platform.h"
#include "run/process_values.h"
#include "run/private_files.h"
#include "run/restart_health.h"
#include "run/profile_hints.h"
#include "run/webapi_profile.h"
#include "run/run_state.h"
#include "text/ascii_case.h"
#include "text/secret.h"
#include "text/small_file.h"
#include "text/text.h"

namespace quelbar {

namespace {

constexpr std::size_t kKeyLength = 13;
// Of the nine keys that name the controller only the first 99 characters of
// a value matter; a process value's line may be 255 characters long, and one
// character more shows that it is longer. So a line is kept to that length
// however long it is: memory stays flat for any file.
constexpr std::size_t kKeptLineLength = kValueLineLimit + 1;
static_assert(kKeptLineLength > kKeyLength + kCopyLimit);
constexpr char kEndOfFile = 26;  // Ctrl-Z
// Lines named in misspelt-key hints; more are only counted, so that a file of
// any length gives a short list.
constexpr std::uint64_t kNamedMisspeltLines = 10;

// What the first bytes of a file say about its encoding.
enum class FileStart { Undecided, Utf8Mark, Utf16Mark, Plain };

FileStart ClassifyStart(std::string_view head) {
  // Notepad writes these byte-order marks ("UTF-8 with BOM", "Unicode", "Unicode big endian").
  for (const std::string_view mark : {std::string_view("\xEF\xBB\xBF"), std::string_view("\xFF\xFE"),
                                      std::string_view("\xFE\xFF")}) {
    if (head == mark) return mark.size() == 3 ? FileStart::Utf8Mark : FileStart::Utf16Mark;
    if (StartsWith(mark, head)) return FileStart::Undecided;
  }
  return FileStart::Plain;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

void ConvertWholeNumber(const Run& run, const char* what, const std::string& text, std::int32_t& target) {
  const auto value = ParseWholeNumber(text);
  if (!value) {
    throw ProfileError(std::string(what) + " \"" + text + "\" in the profile " + run.profilePath +
                       " is not a whole number");
  }
  target = *value;
}

// The run's time in whole seconds, 1 to 600. A value that breaks the rule
// leaves the default and is reported in the run's output.
void AcceptDeadline(ProfileSettings& settings) {
  const std::string text = Trim(settings.TimeoutText);
  if (text.empty()) return;
  int seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error == std::errc() && end == text.data() + text.size() && seconds >= 1 && seconds <= kMaxDeadlineSeconds) {
    settings.DeadlineSeconds = seconds;
    return;
  }
  settings.Problems.push_back("SPS-Timeout: \"" + settings.TimeoutText + "\" is no whole number of seconds from 1 to " +
                              std::to_string(kMaxDeadlineSeconds) + "; the run keeps " +
                              std::to_string(settings.DeadlineSeconds) + " s");
}

// A response-time range; a text that is no range is reported in the run's
// output and leaves no limit.
std::optional<Range> AcceptRange(ProfileSettings& settings, const char* key, const std::string& value) {
  const std::string text = Trim(value);
  std::string problem;
  std::optional<Range> range = ParseRange(text, problem);
  if (!range && !problem.empty()) {
    settings.Problems.push_back(std::string(key) + "\"" + value + "\" is no range: " + problem);
  }
  return range;
}

// On or Off, in any case; any other text is reported and leaves them off.
void AcceptLookups(ProfileSettings& settings) {
  const std::string text = Trim(settings.LookupsText);
  if (text.empty() || EqualsIgnoringAsciiCase(text, "Off")) return;
  if (EqualsIgnoringAsciiCase(text, "On")) {
    settings.PrtgLookups = true;
    return;
  }
  settings.Problems.push_back("SPS-Lookups: \"" + settings.LookupsText + "\" is neither On nor Off; the run leaves the lookups off");
}

}  // namespace

bool ApplyProfileLine(ProfileSettings& settings, std::string_view line) {
  if (line.size() < kKeyLength) return false;
  const std::string_view key = line.substr(0, kKeyLength);
  const std::string value = CopyFrom(line, kKeyLength + 1);
  if (key == "IP-Addr....: ") {
    settings.IpAddress = value;
  } else if (key == "SPS-Rack...: ") {
    settings.RackText = value;
  } else if (key == "SPS-Slot...: ") {
    settings.SlotText = value;
  } else if (key == "SPS-Type...: ") {
    settings.PlcFamily = value;
  } else if (key == "SPS-Local..: ") {
    settings.LocalTsap = value;
  } else if (key == "SPS-Remote.: ") {
    settings.RemoteTsap = value;
  } else if (key == "SPS-ConTyp.: ") {
    // The first letter of the type name: P(G) 1, O(P) 2, S(7 Basic) 3, anything else 0.
    const std::size_t position = value.empty() ? std::string::npos : std::string_view("POS").find(value[0]);
    settings.ConnectionType = static_cast<std::uint16_t>(position == std::string::npos ? 0 : position + 1);
  } else if (key == "SPS-Profile: ") {
    settings.ProfileName = value;
  } else if (key == "Description: ") {
    settings.Description = value;
  } else if (key == "SPS-Timeout: ") {
    settings.TimeoutText = value;
  } else if (key == "SPS-Value..: ") {
    // Repeatable: every line counts, in file order, and is not cut at 99.
    settings.ValueLines.emplace_back(line.substr(kKeyLength));
  } else if (key == "SPS-Health.: ") {
    settings.HealthText = value;
  } else if (key == "SPS-Window.: ") {
    settings.WindowText = value;
  } else if (key == "SPS-Switch.: ") {
    settings.SelectorLimitsText = value;
  } else if (key == "SPS-Protect: ") {
    settings.ProtectionLimitsText = value;
  } else if (key == "SPS-Warn...: ") {
    settings.WarnText = value;
  } else if (key == "SPS-Crit...: ") {
    settings.CritText = value;
  } else if (key == "SPS-Lookups: ") {
    settings.LookupsText = value;
  } else if (key == "SPS-WebApi.: ") {
    settings.WebApiText = value;
  } else if (key == "SPS-User...: ") {
    settings.WebUser = value;
  } else if (key == "SPS-Passwd.: ") {
    // Paths and secrets are not cut at 99 characters.
    KeepSecretsOutOfDumps();
    settings.WebPassword = Secret(line.substr(kKeyLength));
  } else if (key == "SPS-PwdFile: ") {
    settings.WebPasswordFile = line.substr(kKeyLength);
  } else if (key == "SPS-PwdEnv.: ") {
    settings.WebPasswordEnv = value;
  } else if (key == "SPS-CertPin: ") {
    settings.CertPinText = line.substr(kKeyLength);
  } else if (key == "SPS-CA-File: ") {
    settings.CaFileText = line.substr(kKeyLength);
  } else if (key == "SPS-State..: ") {
    settings.StateFolderText = line.substr(kKeyLength);
  } else {
    return false;
  }
  return true;
}

bool ProfileLineReader::Take(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size() && !ended_; ++i) {
    if (startDecided_) {
      TakeByte(piece[i]);
      continue;
    }
    head_ += piece[i];
    switch (ClassifyStart(head_)) {
      case FileStart::Undecided:
        break;
      case FileStart::Utf8Mark:
        head_.clear();
        startDecided_ = true;
        break;
      case FileStart::Utf16Mark:
        utf16_ = true;
        ended_ = true;
        break;
      case FileStart::Plain:
        TakeHead();
        break;
    }
  }
  return !ended_;
}

void ProfileLineReader::TakeHead() {
  startDecided_ = true;
  for (std::size_t i = 0; i < head_.size() && !ended_; ++i) TakeByte(head_[i]);
  head_.clear();
}

void ProfileLineReader::TakeByte(char c) {
  if (c == kEndOfFile) {
    ended_ = true;
  } else if (c == '\n') {
    EndLine();
  } else if (c != '\r') {  // a CR before LF ends nothing, a lone CR is dropped
    lineStarted_ = true;
    if (line_.size() < kKeptLineLength) line_ += c;
  }
}

void ProfileLineReader::EndLine() {
  ++lineNumber_;
  if (!ApplyProfileLine(settings_, line_)) {
    if (const std::optional<MisspeltKey> key = FindMisspeltKey(line_)) {
      if (++misspeltLines_ <= kNamedMisspeltLines) settings_.Hints.push_back(MisspeltKeyHint(*key, lineNumber_));
    }
  }
  WipeString(line_);  // the line may have held a password
  lineStarted_ = false;
}

void ProfileLineReader::Finish() {
  if (!startDecided_ && !utf16_) TakeHead();  // a file shorter than a byte-order mark
  if (lineStarted_) EndLine();
  if (misspeltLines_ > kNamedMisspeltLines) {
    settings_.Hints.push_back(MoreMisspeltKeysHint(misspeltLines_ - kNamedMisspeltLines));
  }
}

bool ReadProfile(Run& run) { return ReadProfileLines(run) && AcceptProfile(run); }

bool ReadProfileLines(Run& run) {
  if (!FileExists(run.profilePath)) return false;

  // Opened without waiting and judged by its descriptor: a FIFO in the
  // profile's place fails at once instead of holding the run.
  struct stat status {};
  std::string problem;
  const int descriptor = OpenRegularFile(run.profilePath, OpenRule{}, status, problem, "the profile " + run.profilePath);
  if (descriptor < 0) throw ProfileError(problem);
  std::unique_ptr<std::FILE, FileCloser> file(FileOfDescriptor(descriptor));
  if (!file) throw ProfileError("cannot open the profile " + run.profilePath + ": " + std::strerror(errno));

  // The reader takes pieces of any size; profiles are small.
  ProfileLineReader reader(run.profile);
  char buffer[4096];
  while (true) {
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
    if (count == 0) {
      if (std::ferror(file.get())) {
        WipeBytes(buffer, sizeof buffer);
        throw ProfileError("cannot read the profile " + run.profilePath + ": " + std::strerror(errno));
      }
      break;
    }
    if (!reader.Take(std::string_view(buffer, count)) || std::feof(file.get())) break;
  }
  WipeBytes(buffer, sizeof buffer);  // the profile may hold a password
  run.profile.ProfileOpenToOthers = OpenToOthers(descriptor, status, run.profilePath, false);
  if (reader.Utf16()) {
    throw ProfileError("the profile " + run.profilePath + " is UTF-16 text; save it as ANSI or UTF-8");
  }
  reader.Finish();
  return true;
}

void SettleFamily(ProfileSettings& settings) {
  if (StartsWith(settings.PlcFamily, "S7 - ")) settings.PlcFamily = "S7-" + CopyFrom(settings.PlcFamily, 6);
  settings.Family = FamilyNamed(settings.PlcFamily);
}

bool AcceptProfile(Run& run) {
  ProfileSettings& settings = run.profile;
  SettleFamily(settings);

  // The Web API road needs no rack and slot.
  AcceptWebApi(settings);
  if (settings.IpAddress.empty()) return false;
  if (!settings.WebApi || !settings.RackText.empty() || !settings.SlotText.empty()) {
    if (settings.RackText.empty() || settings.SlotText.empty()) return false;
    ConvertWholeNumber(run, "rack", settings.RackText, settings.Rack);
    ConvertWholeNumber(run, "slot", settings.SlotText, settings.Slot);
    for (std::string& hint : ControllerHints(settings)) settings.Hints.push_back(std::move(hint));
  }
  AcceptDeadline(settings);
  settings.ResponseWarning = AcceptRange(settings, "SPS-Warn...: ", settings.WarnText);
  settings.ResponseCritical = AcceptRange(settings, "SPS-Crit...: ", settings.CritText);
  // The health items first: a chosen item takes its channel's name from the
  // values. Their problems still follow those of the values.
  std::vector<std::string> unknown;
  settings.Health = ParseHealthWords(settings.HealthText, unknown);
  AcceptValueLines(settings);
  for (const std::string& word : unknown) {
    settings.Problems.push_back("SPS-Health.: unknown item \"" + word + "\" (known: " + kHealthWordList + ")");
  }
  AcceptWindow(settings);
  AcceptSwitchLimits(settings);
  AcceptLookups(settings);
  return true;
}

}  // namespace quelbar
