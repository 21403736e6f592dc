// plcsim: a simulated S7 controller on Snap7's server, for trying profiles,
// the demo and the end-to-end tests. It listens on loopback on a high port (no
// root needed), prints one line when it is ready, and ends on SIGTERM or
// SIGINT, after a bounded time, or, with --stop-on-eof, when its standard input
// closes. `plcsim --help` describes every option (help_text.cpp).

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "canned_answers.h"
#include "help_text.h"
#include "memory_areas.h"
#include "plc/s7/snap7_api.h"
#include "tls_server/tls_server.h"
#include "webapi_server.h"
#include "webapi_simulator.h"

namespace {

// Snap7's server area codes.
constexpr int kAreaPE = 0;  // inputs
constexpr int kAreaPA = 1;  // outputs
constexpr int kAreaMK = 2;  // flags
// Counters come before timers here, while the options and PrepareMemory name TM first.
// ServerAreaCode matches by name, so the order of those lists does not matter.
constexpr int kAreaCT = 3;  // counters
constexpr int kAreaTM = 4;  // timers
constexpr int kAreaDB = 5;  // data blocks
// Only the low four bits of a mode byte tell the current mode, so compare with this after masking:
// 0x48 & 0x0F is 0x08 and counts as running.
constexpr int kCpuRunning = 0x08;
constexpr int kCpuStopped = 0x04;
// With 256 bytes the inputs can hold their own offset, 0 to 255, without starting over.
constexpr std::size_t kAreaBytes = 256;
constexpr std::size_t kTimerCounterBytes = 512;

// A handler may portably write only an object of this type, and volatile makes the waiting loop
// read it anew each time. The flags hold no count: two signals of a kind that arrive before the
// loop looks cause one action.
volatile std::sig_atomic_t stopRequested = 0;
// SIGUSR1 restarts the simulated CPU, SIGUSR2 loads a changed program.
volatile std::sig_atomic_t restartRequested = 0;
volatile std::sig_atomic_t programRequested = 0;

// The handlers do nothing but set a flag, since stopping a server, allocating or printing is not
// allowed while a signal interrupts other code. WaitForEnd and its callback do the work later in
// the normal flow.
void OnSignal(int) { stopRequested = 1; }
void OnRestart(int) { restartRequested = 1; }
void OnProgram(int) { programRequested = 1; }

struct DataBlock {
  std::uint16_t number;
  std::size_t size;
};

// What the command line asks for, filled by ParseOptions and constant afterwards. Where the
// default is also a value the user may give, a separate "Given" flag or a number outside the
// range, such as -1 free connections, marks the option as absent, so that the recorded answer
// stays untouched.
struct Options {
  std::string address = "127.0.0.1";
  unsigned port = 10102;
  bool inputs = true;
  bool outputs = true;
  bool flags = true;
  bool timers = false;
  bool counters = false;
  std::vector<DataBlock> dataBlocks;
  std::string valuesFile;
  int mode = kCpuRunning;
  long seconds = 600;
  bool stopOnEof = false;
  bool ledsGiven = false;
  std::vector<plcsim::LitLed> leds;
  bool cycleGiven = false;
  int lastCycle = 0;
  int longestCycle = 0;
  int freeConnections = -1;
  bool diagnosticsGiven = false;
  std::vector<plcsim::DiagnosticEvent> diagnostics;
  int selector = 0;  // 0: as recorded
  bool programGiven = false;
  std::uint32_t program = 0;
  // The Web API, served when webApiPort is set.
  long webApiPort = -1;
  plcsim::WebApiSettings web;
  bool webApiCa = false;
  std::string webApiCertOut;
  std::string webApiLog;
  int webApiDelayMs = 0;
};

// Ends the program with code 2, the code for a bad option. As it never returns, callers go on
// without an else branch, and ParseSelector can end with a call to it instead of a return value.
[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr, "plcsim: %s\n%s", problem.c_str(), plcsim::Synopsis().c_str());
  std::exit(2);
}

// Both limits are included, and `what` is the whole complaint, printed for a malformed number as
// well as for one out of range. Text after the digits is refused because `end` then stops short:
// for "10x" it points at the x.
long Number(const std::string& text, long low, long high, const std::string& what) {
  char* end = nullptr;
  // strtol reports an overflow through errno but does not reset it on success, so a value left by
  // an earlier call would make a good number look bad.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end != text.c_str() + text.size() || errno != 0 || value < low || value > high) Usage(what);
  return value;
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  // getline yields no part after a trailing separator, so the empty one is added here: "PE," gives
  // "PE" and "", and the caller refuses the second instead of overlooking the stray comma. An
  // empty text gives no parts at all.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

void ParseAreas(const std::string& text, Options& options) {
  // The list replaces the default areas rather than adding to them: "MK" alone serves the flags
  // without inputs and outputs. If the option is repeated, the last list counts.
  options.inputs = options.outputs = options.flags = options.timers = options.counters = false;
  if (text == "none") return;
  for (const std::string& area : SplitAt(text, ',')) {
    bool* served = area == "PE"   ? &options.inputs
                   : area == "PA" ? &options.outputs
                   : area == "MK" ? &options.flags
                   : area == "TM" ? &options.timers
                   : area == "CT" ? &options.counters
                                  : nullptr;
    if (served == nullptr) Usage("--areas takes PE, PA, MK, TM, CT joined by commas, or none");
    *served = true;
  }
}

DataBlock ParseDataBlock(const std::string& text) {
  const std::vector<std::string> parts = SplitAt(text, ':');
  if (parts.size() != 2) Usage("--db takes N:SIZE");
  // Braces evaluate from left to right, so a bad number is reported before a bad size. The limit
  // of 65535 makes the cast to 16 bits lossless. A block given twice is noticed only in
  // PrepareMemory, when it is added.
  return {static_cast<std::uint16_t>(Number(parts[0], 1, 65535, "--db: the number must be 1 to 65535")),
          static_cast<std::size_t>(Number(parts[1], 1, 65535, "--db: the size must be 1 to 65535"))};
}

int ParseMode(const std::string& text) {
  if (text == "RUN") return kCpuRunning;
  if (text == "STOP") return kCpuStopped;
  if (text == "STARTUP") return 0x05;  // complete restart
  if (text == "HOLD") return 0x0A;
  if (text == "DEFECT") return 0x0D;
  char* end = nullptr;
  const unsigned long byte = std::strtoul(text.c_str(), &end, 16);
  // Exactly four characters starting with 0x leave two for digits: "0x48" gives 72, "0x4" has the
  // wrong length, and "0x4G" leaves `end` at the G.
  if (text.size() != 4 || text.compare(0, 2, "0x") != 0 || *end != '\0' || byte > 0xFF) {
    Usage("--mode takes RUN, STOP, STARTUP, HOLD, DEFECT or a byte 0xNN");
  }
  return static_cast<int>(byte);
}

std::vector<plcsim::LitLed> ParseLeds(const std::string& text) {
  std::vector<plcsim::LitLed> leds;
  if (text == "none") return leds;
  for (const std::string& word : SplitAt(text, ',')) {
    const std::size_t colon = word.find(':');
    if (colon != std::string::npos && word.substr(colon) != ":flash") Usage("--leds: " + word + " (LED or LED:flash)");
    // Without a colon, `colon` is npos and substr takes the whole word: "SF" gives a steady LED
    // and "SF:flash" a flashing one named SF. Names, duplicates and the limit of seven are not
    // checked here but by SetLeds.
    leds.push_back({word.substr(0, colon), colon != std::string::npos});
  }
  return leds;
}

std::string ReadFile(const std::string& path, const std::string& what) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // Copying an empty file sets the fail bit of `text`, not of `file`. Testing `file` therefore
  // lets an empty file pass as an empty text, while one that could not be opened is refused.
  if (!file) Usage("cannot read the " + what + " " + path);
  return text.str();
}

void ParseLoad(const std::string& text, Options& options) {
  const std::vector<std::string> parts = SplitAt(text, ',');
  if (parts.size() != 2) Usage("--load takes CPU,COMM");
  options.web.cpuLoadPercent = static_cast<int>(Number(parts[0], 0, 100, "--load: loads are 0 to 100 %"));
  options.web.communicationLoadPercent = static_cast<int>(Number(parts[1], 0, 100, "--load: loads are 0 to 100 %"));
}

void ParseUser(const std::string& text, Options& options) {
  const std::size_t colon = text.find(':');
  // The first colon divides, so a password may contain more of them: "demo:a:b" is user "demo"
  // with password "a:b". The password may be empty, the name may not.
  if (colon == std::string::npos || colon == 0) Usage("--webapi-user takes NAME:PASSWORD");
  options.web.user = text.substr(0, colon);
  options.web.password = text.substr(colon + 1);
}

// The options of the Web API; false for an option that is none of them.
bool ParseWebApiOption(const std::string& option, const std::function<std::string()>& next, Options& options) {
  const auto require = [](const std::string& problem) {
    if (!problem.empty()) Usage(problem);
  };
  // Calling next() moves the index in ParseOptions forward, so a branch calls it once, and only if
  // its option takes a value. The final else must return false without calling it, or the caller
  // would name the unknown option after having skipped an argument.
  if (option == "--webapi") {
    // Unlike --port, this takes 0 too. StartWebApi prints the port the running server reports, not
    // the number given here.
    options.webApiPort = Number(next(), 0, 65535, "--webapi: the port must be 0 to 65535");
  } else if (option == "--webapi-firmware") {
    const auto firmware = plcsim::ParseWebApiFirmware(next());
    if (!firmware) Usage("--webapi-firmware takes 2.9, 3.0, 3.1, 4.0 or 4.1");
    options.web.firmware = *firmware;
  } else if (option == "--webapi-anonymous") {
    require(plcsim::ParseRights(next(), options.web.anonymousRights));
  } else if (option == "--webapi-user") {
    ParseUser(next(), options);
  } else if (option == "--webapi-login-fails") {
    options.web.loginFails = true;
  } else if (option == "--webapi-no-resources") {
    options.web.noResources = true;
  } else if (option == "--webapi-session-seconds") {
    options.web.sessionSeconds = static_cast<int>(Number(next(), 1, 86400, "--webapi-session-seconds takes 1 to 86400"));
  } else if (option == "--webapi-session-limit") {
    options.web.sessionLimit = static_cast<int>(Number(next(), 0, 10000, "--webapi-session-limit takes 0 to 10000"));
  } else if (option == "--webapi-delay") {
    options.webApiDelayMs = static_cast<int>(Number(next(), 0, 600000, "--webapi-delay takes 0 to 600000 ms"));
  } else if (option == "--webapi-ca") {
    options.webApiCa = true;
  } else if (option == "--webapi-cert-out") {
    options.webApiCertOut = next();
  } else if (option == "--webapi-log") {
    options.webApiLog = next();
  } else if (option == "--tag") {
    const std::string line = next();
    if (std::string problem = plcsim::AddTag(line, options.web); !problem.empty()) Usage("--tag: " + problem);
  } else if (option == "--tags") {
    // The path is kept because the complaint needs it, and a second next() would take the
    // following argument.
    const std::string path = next();
    if (std::string problem = plcsim::AddTags(ReadFile(path, "tags file"), options.web); !problem.empty()) {
      Usage("tags file " + path + ", " + problem);
    }
  } else if (option == "--load") {
    ParseLoad(next(), options);
  } else {
    return false;
  }
  return true;
}

void ParseCycle(const std::string& text, Options& options) {
  const std::vector<std::string> parts = SplitAt(text, ',');
  if (parts.size() != 2) Usage("--cycle takes LAST,MAX");
  options.lastCycle = static_cast<int>(Number(parts[0], 0, 32767, "--cycle: times are 0 to 32767 ms"));
  options.longestCycle = static_cast<int>(Number(parts[1], 0, 32767, "--cycle: times are 0 to 32767 ms"));
  // A time of 0 ms is valid, so the values themselves cannot tell whether the option was given.
  options.cycleGiven = true;
}

// "ID@AGE": a hex event ID and an age in seconds, or minutes or hours with m or h.
std::vector<plcsim::DiagnosticEvent> ParseDiagnostics(const std::string& text, std::time_t now) {
  std::vector<plcsim::DiagnosticEvent> events;
  for (const std::string& word : SplitAt(text, ',')) {
    const std::vector<std::string> parts = SplitAt(word, '@');
    // At most four hex digits keep the event ID within 16 bits, so the cast below loses nothing.
    if (parts.size() != 2 || parts[0].empty() || parts[0].size() > 4 || parts[1].empty()) {
      Usage("--diagnostics: " + word + " (ID@AGE)");
    }
    char* end = nullptr;
    const unsigned long id = std::strtoul(parts[0].c_str(), &end, 16);
    // strtoul would skip leading blanks and accept a sign, turning "-1" into a huge number, so
    // both are refused separately.
    if (*end != '\0' || parts[0].find_first_of("+- ") != std::string::npos) Usage("--diagnostics: event ID " + parts[0]);
    std::string age = parts[1];
    long unit = 1;
    if (age.back() == 'm' || age.back() == 'h') {
      unit = age.back() == 'm' ? 60 : 3600;
      age.pop_back();
    }
    // The limits apply to the number as written, before the unit: "2h" becomes 2 * 3600 = 7200
    // seconds before `now`, and "-5m" becomes -300, which puts the stamp 300 seconds ahead. A lone
    // "m" leaves an empty text, which Number refuses.
    const long seconds = Number(age, -1000000, 1000000, "--diagnostics: age " + parts[1]) * unit;
    events.push_back({static_cast<std::uint16_t>(id), now - seconds});
  }
  return events;
}

int ParseSelector(const std::string& text) {
  const char* names[] = {"RUN", "RUN-P", "STOP", "MRES"};
  for (int i = 0; i < 4; ++i) {
    // Gives the position as SetModeSelector writes it, from 1 for RUN to 4 for MRES. It is never
    // 0, which Options uses for a selector left as recorded.
    if (text == names[i]) return i + 1;
  }
  Usage("--selector takes RUN, RUN-P, STOP or MRES");
}

// Eight hex digits: the four bytes the CPU sends.
std::uint32_t ParseProgramId(const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  // Eight characters without sign, blank or x can only be eight digits, so the value fits 32 bits.
  // Refusing the x keeps "0x123456" from passing as an ID of six digits.
  if (text.size() != 8 || *end != '\0' || text.find_first_of("+- x") != std::string::npos) {
    Usage("--program-id takes eight hex digits");
  }
  return static_cast<std::uint32_t>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  // Read once, so that the ages of all diagnostic events count from the same moment.
  const std::time_t now = std::time(nullptr);
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Captures `i` by reference and steps it onto the value, so the loop does not take that value
    // for an option. Whatever follows is accepted, even a word that starts with dashes; the parser
    // of the option has to refuse it.
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) Usage("missing value after " + option);
      return argv[++i];
    };
    if (option == "--help" || option == "-h") {
      std::fputs(plcsim::HelpText().c_str(), stdout);
      // Flushing before the exit shows whether the text could be written; a full disk or a closed
      // output gives code 1. Options ahead of --help have been checked by then, so a bad one ends
      // the program first.
      std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
    } else if (option == "--address") {
      options.address = next();
    } else if (option == "--port") {
      options.port = static_cast<unsigned>(Number(next(), 1, 65535, "the port must be 1 to 65535"));
    } else if (option == "--areas") {
      ParseAreas(next(), options);
    } else if (option == "--db") {
      options.dataBlocks.push_back(ParseDataBlock(next()));
    } else if (option == "--values") {
      options.valuesFile = next();
    } else if (option == "--stopped") {
      options.mode = kCpuStopped;
    } else if (option == "--mode") {
      options.mode = ParseMode(next());
    } else if (option == "--leds") {
      options.leds = ParseLeds(next());
      options.ledsGiven = true;
    } else if (option == "--cycle") {
      ParseCycle(next(), options);
    } else if (option == "--free-connections") {
      options.freeConnections = static_cast<int>(Number(next(), 0, 65535, "--free-connections takes 0 to 65535"));
    } else if (option == "--diagnostics") {
      options.diagnostics = ParseDiagnostics(next(), now);
      options.diagnosticsGiven = true;
    } else if (option == "--selector") {
      options.selector = ParseSelector(next());
    } else if (option == "--program-id") {
      options.program = ParseProgramId(next());
      options.programGiven = true;
    } else if (option == "--seconds") {
      options.seconds = Number(next(), 1, 86400, "--seconds takes 1 to 86400");
    } else if (option == "--stop-on-eof") {
      options.stopOnEof = true;
    } else if (!ParseWebApiOption(option, next, options)) {
      Usage("unknown option " + option);
    }
  }
  // The Web API tells the health the S7 side tells.
  options.web.mode = plcsim::OperatingModeWord(options.mode);
  // Copied after the loop, so that the order of the options on the command line does not matter.
  options.web.leds = options.leds;
  // An S7-1500's selector has RUN and STOP; RUN-P reads as RUN, MRES as STOP.
  options.web.modeSelector = options.selector == 3 || options.selector == 4 ? "stop" : "run";
  // Without --cycle the Web API keeps the times its settings start with, instead of getting the
  // zeros of Options.
  if (options.cycleGiven) {
    options.web.lastCycleMs = options.lastCycle;
    options.web.longestCycleMs = options.longestCycle;
  }
  options.web.diagnostics = options.diagnostics;
  return options;
}

// The areas the options ask for, with their contents.
void PrepareMemory(const Options& options, plcsim::MemoryAreas& memory) {
  // The order of the steps matters: the areas must exist before the inputs are numbered, and the
  // values file comes last, so that it finds the data blocks and its bytes replace the counting
  // pattern.
  const struct {
    bool served;
    const char* name;
    std::size_t size;
  } fixed[] = {{options.inputs, "PE", kAreaBytes},
               {options.outputs, "PA", kAreaBytes},
               {options.flags, "MK", kAreaBytes},
               {options.timers, "TM", kTimerCounterBytes},
               {options.counters, "CT", kTimerCounterBytes}};
  for (const auto& area : fixed) {
    // The result can be ignored: the memory is empty at this point and each name stands once in
    // the table, so no area is given twice.
    if (area.served) memory.Add(area.name, 0, area.size);
  }
  // Find returns null when --areas leaves the inputs out, and then there is nothing to number.
  if (plcsim::MemoryArea* inputs = memory.Find("PE", 0)) {
    for (std::size_t i = 0; i < inputs->bytes.size(); ++i) inputs->bytes[i] = static_cast<std::uint8_t>(i);
  }
  for (const DataBlock& block : options.dataBlocks) {
    if (std::string problem = memory.Add("DB", block.number, block.size); !problem.empty()) Usage("--db: " + problem);
  }
  if (options.valuesFile.empty()) return;
  if (std::string problem = memory.ApplyValues(ReadFile(options.valuesFile, "values file")); !problem.empty()) {
    Usage("values file " + options.valuesFile + ", " + problem);
  }
}

// Rewrites the recorded health answers that the options change.
void PrepareHealth(const Options& options) {
  // Every rewriting must happen before the server starts, as it reads these arrays while it
  // answers. A refusal, such as an eighth LED, therefore ends the program as a bad option before
  // any port is opened.
  const auto require = [](const std::string& problem) {
    if (!problem.empty()) Usage(problem);
  };
  // "--leds none" gets here too, with an empty list: it turns the fault LEDs off and sets RUN and
  // STOP by the mode.
  if (options.ledsGiven) require(plcsim::SetLeds(options.leds, (options.mode & 0x0F) == kCpuRunning));
  if (options.cycleGiven) require(plcsim::SetCycleTimes(options.lastCycle, options.longestCycle));
  if (options.freeConnections >= 0) require(plcsim::SetFreeConnections(options.freeConnections));
  if (options.diagnosticsGiven) require(plcsim::SetDiagnosticEvents(options.diagnostics));
  if (options.selector != 0) require(plcsim::SetModeSelector(options.selector));
  if (options.programGiven) require(plcsim::SetProgramIdentification(options.program));
}

int ServerAreaCode(const std::string& name) {
  if (name == "PE") return kAreaPE;
  if (name == "PA") return kAreaPA;
  if (name == "MK") return kAreaMK;
  if (name == "TM") return kAreaTM;
  if (name == "CT") return kAreaCT;
  // What remains is "DB": PrepareMemory adds no other names than those above and this one.
  return kAreaDB;
}

std::string ServerErrorText(int code) {
  char text[1024] = {};
  // One byte less than the zeroed buffer is offered, so the text ends in a zero even if it fills
  // the whole space.
  Srv_ErrorText(code, text, sizeof text - 1);
  return text;
}

// Waits for a stop signal or the deadline, and with `stopOnEof` for the end of
// standard input too. Without it standard input is never read: a background
// job that read its terminal would be stopped by the shell.
void WaitForEnd(long seconds, bool stopOnEof, const std::function<void()>& betweenWaits) {
  // The steady clock keeps the running time right when the system's clock is set meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool inputOpen = stopOnEof;
  while (!stopRequested && std::chrono::steady_clock::now() < deadline) {
    // Runs about every 100 ms in the normal flow, so restarts and program loads come one after the
    // other and never inside a signal handler.
    betweenWaits();
    if (!inputOpen) {
      ::usleep(100 * 1000);
      continue;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // The limit of 100 ms keeps the loop looking at the flags and the deadline while no input
    // arrives.
    const int ready = ::poll(&input, 1, 100);
    if (ready > 0 && (input.revents & POLLNVAL) != 0) {
      inputOpen = false;  // no standard input at all: rely on signals and the deadline
    } else if (ready > 0) {
      char discard[256];
      // The input has no meaning but must be taken out, or poll would report it again at once and
      // the loop would spin. When the other end of a pipe closes, poll reports that as well, and
      // read then returns 0.
      const ssize_t count = ::read(STDIN_FILENO, discard, sizeof discard);
      if (count == 0) return;  // standard input closed: whoever started us is gone
      // An interrupted or momentarily empty read is tried again in the next round. After any other
      // error the input is no longer watched, and only a signal or the deadline ends the wait.
      if (count < 0 && errno != EINTR && errno != EAGAIN) inputOpen = false;
    } else if (ready < 0 && errno != EINTR) {
      inputOpen = false;  // no usable standard input: rely on signals and the deadline
    }
  }
}

// The first certificate of a PEM chain.
std::string FirstPem(const std::string& chain) {
  static const std::string kEnd = "-----END CERTIFICATE-----\n";
  const std::size_t end = chain.find(kEnd);
  // Cuts after the end marker with its line feed, so the result is a complete PEM block. A text
  // without the marker is returned whole.
  return end == std::string::npos ? chain : chain.substr(0, end + kEnd.size());
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing writes out what is still buffered, so the test below also notices a disk that filled
  // up at the end.
  file.close();
  if (!file) std::fprintf(stderr, "plcsim: cannot write %s\n", path.c_str());
  return static_cast<bool>(file);
}

// Serves the Web API with a certificate made now (self-signed, or signed by
// a CA made now too); `said` gets the lines that tell where: the port and the
// fingerprints. Nothing without --webapi; exits when it cannot serve.
std::unique_ptr<plcsim::WebApiServer> StartWebApi(const Options& options, std::string& said) {
  // A null pointer means that no Web API is served; main tests for it before a restart.
  if (options.webApiPort < 0) return nullptr;
  quelbar::tls::Certificate certificate;
  quelbar::tls::Certificate ca;
  if (options.webApiCa) {
    ca = quelbar::tls::MakeCa("plcsim CA");
    certificate = quelbar::tls::MakeSignedBy(ca, "plcsim");
  } else {
    certificate = quelbar::tls::MakeSelfSigned("plcsim");
  }
  // The files are written before the server starts, so whoever can reach the port finds them
  // complete. The CA's certificate goes beside the first one with ".ca" added: "leaf.pem" and
  // "leaf.pem.ca".
  if (!options.webApiCertOut.empty()) {
    if (!WriteFile(options.webApiCertOut, FirstPem(certificate.certPem))) std::exit(1);
    if (options.webApiCa && !WriteFile(options.webApiCertOut + ".ca", ca.certPem)) std::exit(1);
  }
  plcsim::WebApiServerOptions serving;
  serving.address = options.address;
  serving.port = static_cast<std::uint16_t>(options.webApiPort);
  serving.delayMs = options.webApiDelayMs;
  serving.logPath = options.webApiLog;
  std::string problem;
  auto server = plcsim::WebApiServer::Start(serving, certificate, plcsim::WebApiSimulator(options.web), problem);
  if (!server) {
    std::fprintf(stderr, "plcsim: cannot serve the Web API: %s\n", problem.c_str());
    // Code 1 rather than 2, as for the S7 port: the options were well formed, but serving failed.
    std::exit(1);
  }
  said = "webapi port " + std::to_string(server->Port()) + "\nwebapi fingerprint " + certificate.fingerprint + "\n";
  if (options.webApiCa) said += "webapi ca fingerprint " + ca.fingerprint + "\n";
  return server;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  // The handlers are in place before the listening line is printed, so a program that waits for
  // that line may send a signal right away without killing this one by the default action.
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // Writing to a connection or pipe that the other side closed then fails with an error instead of
  // ending the whole program.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGUSR1, OnRestart);
  std::signal(SIGUSR2, OnProgram);

  // Declared before the server and alive until main returns, because the server is given pointers
  // to these bytes, not copies of the areas.
  plcsim::MemoryAreas memory;
  PrepareMemory(options, memory);
  PrepareHealth(options);

  std::string webApiLines;
  const std::unique_ptr<plcsim::WebApiServer> webApi = StartWebApi(options, webApiLines);

  S7Object server = Srv_Create();
  std::uint16_t port = static_cast<std::uint16_t>(options.port);
  // The port is passed by address as a 16-bit value, and it has to be set before the start, which
  // opens the socket.
  Srv_SetParam(server, kS7ParamLocalPort, &port);
  for (plcsim::MemoryArea& area : memory.areas()) {
    const int registered = Srv_RegisterArea(server, ServerAreaCode(area.name), area.number, area.bytes.data(),
                                            static_cast<int>(area.bytes.size()));
    if (registered != 0) Usage("cannot serve " + area.name + ":" + ServerErrorText(registered));
  }

  const int code = Srv_StartTo(server, options.address.c_str());
  if (code != 0) {
    std::fprintf(stderr, "plcsim: cannot listen on %s:%u:%s (0x%08X)\n", options.address.c_str(), options.port,
                 ServerErrorText(code).c_str(), static_cast<unsigned>(code));
    Srv_Destroy(&server);
    return 1;
  }
  // Set after the start, which puts the server into the run state.
  Srv_SetCpuStatus(server, options.mode);
  // The listening line first, as starters look for it; the Web API's lines
  // in the same write after it.
  std::printf("plcsim listening on %s:%u\n%s", options.address.c_str(), options.port, webApiLines.c_str());
  // Output to a pipe is buffered in blocks, so without this a program waiting for the line would
  // not see it.
  std::fflush(stdout);

  // A restart or a program load: the server stops (dropping its
  // connections, as a CPU does), its answers change while no one reads
  // them, and it serves again; a line tells when it is done.
  const auto betweenWaits = [&]() {
    // Nearly every call ends here. If both flags are set, one stop and one start serve both
    // changes.
    if (!restartRequested && !programRequested) return;
    Srv_Stop(server);
    std::string said;
    if (restartRequested) {
      // Cleared before the work, so a signal that arrives during it is not lost but causes another
      // round.
      restartRequested = 0;
      const std::string problem = plcsim::RecordStartup(std::time(nullptr));
      if (webApi) webApi->Restart();
      said += problem.empty() ? "plcsim restarted\n" : "plcsim cannot restart: " + problem + "\n";
    }
    if (programRequested) {
      programRequested = 0;
      // Raises each of the four bytes by one, apart from carries: 0x11223344 becomes 0x12233445.
      // Unsigned addition wraps, so 0xFFFFFFFF becomes 0x01010100, and the new identification
      // always differs from the last one.
      const std::uint32_t program = plcsim::ProgramIdentification() + 0x01010101u;
      const std::string problem = plcsim::SetProgramIdentification(program);
      char id[16];
      std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(program));
      said += problem.empty() ? "plcsim program loaded " + std::string(id) + "\n"
                              : "plcsim cannot load a program: " + problem + "\n";
    }
    if (Srv_StartTo(server, options.address.c_str()) != 0) {
      std::fprintf(stderr, "plcsim: cannot listen again on %s:%u\n", options.address.c_str(), options.port);
      // Makes WaitForEnd leave its loop at the next test, so main still stops and destroys the
      // server in the usual way.
      stopRequested = 1;
      return;
    }
    // Needed after every start, or a CPU simulated as stopped would run after its first restart.
    Srv_SetCpuStatus(server, options.mode);
    // Printed only once the server listens again, so a reader of these lines may reconnect at
    // once.
    std::fputs(said.c_str(), stdout);
    std::fflush(stdout);
  };
  WaitForEnd(options.seconds, options.stopOnEof, betweenWaits);
  // The server is stopped and destroyed while `memory` still exists; the areas it points to go
  // away only when main returns.
  Srv_Stop(server);
  Srv_Destroy(&server);
  return 0;
}
