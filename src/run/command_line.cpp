#include "run/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "report/range.h"
#include "run/health_words.h"
#include "run/profile.h"
#include "run/profile_hints.h"
#include "run/restart_health.h"
#include "run/run_state.h"
#include "run/value_line.h"
#include "run/webapi_profile.h"
#include "text/ascii_case.h"
#include "text/text.h"

namespace quelbar {

namespace {

// Codes of the options that have no short form.
enum : int { kLocalTsap = 256, kRemoteTsap, kHealth, kValue, kTrace, kWebApi, kUser, kPasswordFile, kPasswordEnv, kCertPin, kCaFile, kStateDir, kWindow };

// "-" hands back every argument that is no option in its place (code 1), so
// that the order of the arguments, not POSIXLY_CORRECT, decides what they
// are; ":" reports a missing value apart from an unknown option and keeps
// getopt from writing messages of its own.
constexpr const char* kShortOptions = "-:H:T:r:s:C:t:w:c:P:d:hV";

constexpr option kLongOptions[] = {
    {"host", required_argument, nullptr, 'H'},
    {"type", required_argument, nullptr, 'T'},
    {"rack", required_argument, nullptr, 'r'},
    {"slot", required_argument, nullptr, 's'},
    {"connection", required_argument, nullptr, 'C'},
    {"local-tsap", required_argument, nullptr, kLocalTsap},
    {"remote-tsap", required_argument, nullptr, kRemoteTsap},
    {"timeout", required_argument, nullptr, 't'},
    {"warning", required_argument, nullptr, 'w'},
    {"critical", required_argument, nullptr, 'c'},
    {"health", required_argument, nullptr, kHealth},
    {"value", required_argument, nullptr, kValue},
    {"profile", required_argument, nullptr, 'P'},
    {"description", required_argument, nullptr, 'd'},
    {"trace", required_argument, nullptr, kTrace},
    {"webapi", required_argument, nullptr, kWebApi},
    {"user", required_argument, nullptr, kUser},
    {"password-file", required_argument, nullptr, kPasswordFile},
    {"password-env", required_argument, nullptr, kPasswordEnv},
    {"cert-pin", required_argument, nullptr, kCertPin},
    {"ca-file", required_argument, nullptr, kCaFile},
    {"state-dir", required_argument, nullptr, kStateDir},
    {"window", required_argument, nullptr, kWindow},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

constexpr std::string_view kFamilyNames[] = {"S7-300", "S7-400", "S7-1200", "S7-1500", "LOGO!"};

// The option as a person wrote it: "-w/--warning", "--health".
std::string OptionName(int code) {
  for (const option* entry = kLongOptions; entry->name != nullptr; ++entry) {
    if (entry->val != code) continue;
    const std::string longName = std::string("--") + entry->name;
    return code < kLocalTsap ? std::string("-") + static_cast<char>(code) + "/" + longName : longName;
  }
  return std::string("-") + static_cast<char>(code);
}

UsageError BadValue(int code, const std::string& value, const std::string& why) {
  return UsageError("option " + OptionName(code) + ": \"" + value + "\" " + why);
}

// The family's name as the profile writes it; the five names in any letter
// case, and "LOGO" without the "!" that Nagios takes for its argument separator.
std::optional<std::string_view> FamilyName(std::string_view text) {
  for (const std::string_view name : kFamilyNames) {
    if (EqualsIgnoringAsciiCase(text, name)) return name;
  }
  if (EqualsIgnoringAsciiCase(text, "LOGO")) return kFamilyNames[4];
  return std::nullopt;
}

// The SPS-ConTyp.: value for PG, OP or S7 (or "S7 Basic"), in any letter case.
std::optional<std::string_view> ConnectionTypeName(std::string_view text) {
  if (EqualsIgnoringAsciiCase(text, "PG")) return "PG";
  if (EqualsIgnoringAsciiCase(text, "OP")) return "OP";
  if (EqualsIgnoringAsciiCase(text, "S7") || EqualsIgnoringAsciiCase(text, "S7 Basic")) return "S7 Basic";
  return std::nullopt;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'F'); }

// A TSAP as the profile reads it: two hexadecimal digits, a dot, two more.
bool IsTsap(std::string_view text) {
  return text.size() == 5 && text[2] == '.' && IsHexDigit(text[0]) && IsHexDigit(text[1]) && IsHexDigit(text[3]) &&
         IsHexDigit(text[4]);
}

bool IsDeadline(std::string_view text) {
  int seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return error == std::errc() && end == text.data() + text.size() && seconds >= 1 && seconds <= kMaxDeadlineSeconds;
}

// Whether a value line's first field is an address in S7 notation.
bool IsS7Address(const std::string& line) {
  std::string problem;
  return ParseS7Address(Trim(line.substr(0, line.find(';'))), problem).has_value();
}

// "https", "https:PORT" or "Off".
bool IsWebApiRoad(const std::string& text) {
  ProfileSettings settings;
  settings.WebApiText = text;
  AcceptWebApi(settings);
  return settings.Problems.empty();
}

bool IsPinList(const std::string& text) {
  ProfileSettings settings;
  settings.WebApiText = "https";
  settings.CertPinText = text;
  AcceptWebApi(settings);
  return settings.Problems.empty() &&
         (settings.Trust.acceptAny || !settings.Trust.pins.empty() || !settings.Trust.keyPins.empty());
}

// The profile line that a setting option stands for, its value judged. An
// empty value is the key without a value, as in a profile: the default.
std::string SettingLine(int code, const std::string& value) {
  const std::string trimmed = Trim(value);
  std::string problem;
  switch (code) {
    case 'H':
      return "IP-Addr....: " + value;
    case 'T': {
      if (value.empty()) return "SPS-Type...: ";
      if (const auto name = FamilyName(trimmed)) return "SPS-Type...: " + std::string(*name);
      throw BadValue(code, value, "is no controller type (known: S7-300, S7-400, S7-1200, S7-1500, LOGO!)");
    }
    case 'r':
    case 's':
      if (!value.empty() && !ParseWholeNumber(value)) throw BadValue(code, value, "is no whole number");
      return (code == 'r' ? "SPS-Rack...: " : "SPS-Slot...: ") + value;
    case 'C': {
      if (value.empty()) return "SPS-ConTyp.: ";
      if (const auto name = ConnectionTypeName(trimmed)) return "SPS-ConTyp.: " + std::string(*name);
      throw BadValue(code, value, "is no connection type (known: PG, OP, S7)");
    }
    case kLocalTsap:
    case kRemoteTsap:
      if (!value.empty() && !IsTsap(value)) throw BadValue(code, value, "is no TSAP such as 02.00");
      return (code == kLocalTsap ? "SPS-Local..: " : "SPS-Remote.: ") + value;
    case 't':
      if (!trimmed.empty() && !IsDeadline(trimmed)) {
        throw BadValue(code, value, "is no whole number of seconds from 1 to " + std::to_string(kMaxDeadlineSeconds));
      }
      return "SPS-Timeout: " + value;
    case 'w':
    case 'c':
      if (!ParseRange(trimmed, problem) && !problem.empty()) throw BadValue(code, value, "is no range: " + problem);
      return (code == 'w' ? "SPS-Warn...: " : "SPS-Crit...: ") + value;
    case kHealth: {
      std::vector<std::string> unknown;
      ParseHealthWords(value, unknown);
      if (!unknown.empty()) {
        throw UsageError("option " + OptionName(code) + ": unknown item \"" + unknown.front() +
                         "\" (known: " + kHealthWordList + ")");
      }
      return "SPS-Health.: " + value;
    }
    case kValue: {
      // An S7 address, or a symbolic name for the Web API road (which road
      // runs is known only once every option is read): a line whose address
      // is an S7 address is judged as one.
      std::string symbolicProblem;
      if (!ParseValueLine(value, problem)) {
        if (IsS7Address(value)) throw BadValue(code, value, "is no value: " + problem);
        if (!ParseValueLine(value, symbolicProblem, true)) throw BadValue(code, value, "is no value: " + symbolicProblem);
      }
      return std::string(kValueLineKey) + value;
    }
    case kWebApi:
      if (!trimmed.empty() && !IsWebApiRoad(trimmed)) throw BadValue(code, value, "is neither https nor https:PORT");
      return "SPS-WebApi.: " + value;
    case kUser:
      return "SPS-User...: " + value;
    case kPasswordFile:
      return "SPS-PwdFile: " + value;
    case kPasswordEnv:
      return "SPS-PwdEnv.: " + value;
    case kCertPin:
      if (!IsPinList(trimmed)) throw BadValue(code, value, "is neither Any nor SHA-256 fingerprints (64 hex digits)");
      return "SPS-CertPin: " + value;
    case kCaFile:
      return "SPS-CA-File: " + value;
    case kStateDir:
      return "SPS-State..: " + value;
    case kWindow:
      if (!ParseWindow(trimmed)) throw BadValue(code, value, "is no window such as 24h, 30m, 90s or 2d (up to 366d)");
      return "SPS-Window.: " + value;
    case 'd':
      return "Description: " + value;
    default:
      return {};
  }
}

// An argument that is no option: a keyword, or the start of what a monitor
// appends ("#..." or "(..."), which is left alone with all after it.
void TakeArgument(CommandLine& commandLine, const std::string& text, bool& appended) {
  if (appended) return;
  const std::string whole = Trim(text);
  const std::size_t addition = StartsWith(whole, "#") || StartsWith(whole, "(")
                                   ? 0
                                   : std::min(whole.find(" #"), whole.find(" ("));
  appended = addition != std::string::npos;
  const std::string argument = Trim(whole.substr(0, addition));
  if (argument.empty()) return;
  if (std::optional<std::string> hint = KeywordHint(argument, "argument")) throw UsageError(*hint);
  commandLine.keywords.push_back(argument);
}

// A long option as written, without a value joined to it by "=": a message
// never repeats what may be a secret.
std::string LongOptionWritten(const std::string& argument) { return argument.substr(0, argument.find('=')); }

// Why getopt refused the option in front of it; `optionCode` is its optopt,
// `argument` the argument it read last.
std::string Refused(int optionCode, const std::string& argument) {
  if (optionCode == 0) return "unknown option \"" + LongOptionWritten(argument) + "\"";
  for (const option* entry = kLongOptions; entry->name != nullptr; ++entry) {
    if (entry->val == optionCode) return "option " + OptionName(optionCode) + " takes no value";
  }
  return "unknown option \"-" + std::string(1, static_cast<char>(optionCode)) + "\"";
}

}  // namespace

bool TakesOptions(const std::vector<std::string>& arguments) {
  return arguments.size() > 1 && StartsWith(arguments[1], "-");
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine commandLine;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    commandLine.shown += (i > 1 ? " " : "") + arguments[i];
  }
  // getopt takes writable strings; these copies are its to read.
  std::vector<std::string> words = arguments.empty() ? std::vector<std::string>{""} : arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // getopt keeps its place in globals: 0 starts it afresh (glibc and
  // mingw-w64 alike), so that every call reads its own arguments.
  optind = 0;
  opterr = 0;
  bool appended = false;
  int longIndex = -1;
  for (int code; (code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, &longIndex)) != -1;
       longIndex = -1) {
    const std::string value = optarg != nullptr ? optarg : "";
    // getopt takes any unambiguous beginning of a long option for it: a
    // mistyped option would take the next argument as its value (a password
    // given as --password SECRET would become a file name). Only the whole
    // name counts.
    if (longIndex >= 0) {
      const bool separateValue = optarg != nullptr && optind >= 2 && optarg == argv[static_cast<std::size_t>(optind - 1)];
      const std::string& written = words[static_cast<std::size_t>(optind - (separateValue ? 2 : 1))];
      if (LongOptionWritten(written) != std::string("--") + kLongOptions[longIndex].name) {
        throw UsageError("unknown option \"" + LongOptionWritten(written) + "\"");
      }
    }
    switch (code) {
      case 1:
        TakeArgument(commandLine, value, appended);
        break;
      case ':':
        throw UsageError("option " + OptionName(optopt) + " needs a value");
      case '?':
        throw UsageError(Refused(optopt, words[static_cast<std::size_t>(std::max(optind - 1, 0))]));
      case 'h':
        commandLine.answer = CommandLine::Answer::Help;
        return commandLine;
      case 'V':
        commandLine.answer = CommandLine::Answer::Version;
        return commandLine;
      default:
        // A profile value is one line; no option can hold more.
        if (value.find_first_of("\r\n") != std::string::npos) throw BadValue(code, value, "holds a line break");
        if (code == 'P' || code == kTrace) {
          if (value.empty()) throw UsageError("option " + OptionName(code) + " needs a file name");
          (code == 'P' ? commandLine.profileFile : commandLine.traceFile) = value;
        } else {
          commandLine.settingLines.push_back(SettingLine(code, value));
        }
        break;
    }
  }
  // The arguments after "--".
  for (int i = optind; i < argc; ++i) TakeArgument(commandLine, words[static_cast<std::size_t>(i)], appended);
  return commandLine;
}

void ApplyCommandLine(ProfileSettings& settings, const CommandLine& commandLine) {
  for (const std::string& line : commandLine.settingLines) ApplyProfileLine(settings, line);
  if (settings.IpAddress.empty()) {
    throw UsageError(commandLine.profileFile.empty()
                         ? "no controller named: give its address with -H"
                         : "no controller named: give its address with -H or in the profile's IP-Addr....: line");
  }
  // A password is for a login, which only a user makes.
  const auto passwordFile = std::find_if(commandLine.settingLines.begin(), commandLine.settingLines.end(),
                                         [](const std::string& line) { return StartsWith(line, "SPS-PwdFile: "); });
  if (passwordFile != commandLine.settingLines.end() && Trim(settings.WebUser).empty()) {
    throw UsageError("option " + OptionName(kPasswordFile) + " needs --user: a password is used only for a login");
  }
  SettleFamily(settings);
  const auto fill = [&settings](bool missing, const std::string& line) {
    if (missing) ApplyProfileLine(settings, line);
  };
  const bool newer = settings.Family == ControllerFamily::S7_1200 || settings.Family == ControllerFamily::S7_1500;
  fill(settings.RackText.empty(), std::string("SPS-Rack...: ") + kDefaultRack);
  fill(settings.SlotText.empty(),
       std::string("SPS-Slot...: ") + (newer ? kDefaultSlotS7_1200_1500 : kDefaultSlotS7_300_400));
  fill(settings.ConnectionType == 0, std::string("SPS-ConTyp.: ") + kDefaultConnectionType);
  if (settings.IsLogo()) {
    fill(settings.LocalTsap.empty(), std::string("SPS-Local..: ") + kDefaultLocalTsap);
    fill(settings.RemoteTsap.empty(), std::string("SPS-Remote.: ") + kDefaultRemoteTsap);
  }
}

std::string UsageLine(const std::string& programPath) {
  std::string name = programPath.substr(programPath.find_last_of("/\\") + 1);
  if (name.size() > 4 && EqualsIgnoringAsciiCase(std::string_view(name).substr(name.size() - 4), ".exe")) {
    name.resize(name.size() - 4);
  }
  if (name.empty()) name = "Quelbar";
  // No "|": in plugin output it would begin the performance data.
  return "Usage: " + name +
         " -H ADDRESS[:PORT] [-T FAMILY] [-r RACK] [-s SLOT] [-C PG/OP/S7] [--local-tsap TSAP]"
         " [--remote-tsap TSAP] [-t SECONDS] [-w RANGE] [-c RANGE] [--health ITEMS] [--value LINE]..."
         " [-P PROFILE] [-d TEXT] [--trace FILE] [keywords...]";
}

}  // namespace quelbar
