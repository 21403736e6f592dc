// Decoders of what tells that a controller restarted or took a changed
// program: the protection record of 0x0132/0x0232 index 4 (mode selector,
// protection levels, and the version identifications of the hardware
// configuration and of the user program), and the startup events of the
// diagnostic buffer (0x00A0). Like the other health decoders they take the
// bytes of one answer and never read outside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plc/s7/health_records.h"

namespace quelbar {

inline constexpr SzlId kSzlProtection{0x0132, 0x0004};
// The same record in the list a CPU of a redundant pair answers for itself.
inline constexpr SzlId kSzlProtectionOwn{0x0232, 0x0004};
// The whole diagnostic buffer, as much of it as the CPU gives in one answer.
inline constexpr SzlId kSzlDiagnosticBuffer{0x00A0, 0x0000};

// The word at offset 14 when both identifications can be trusted: "VV",
// the value every CPU seen so far sends.
inline constexpr std::uint16_t kIdentificationsValid = 0x5656;

struct ProtectionRecord {
  int selectorLevel = 0;    // protection level set with the mode selector (1-3)
  int parameterLevel = 0;   // protection level set by parameters (0-3)
  int validLevel = 0;       // the level that applies (1-3)
  int selector = 0;         // mode selector: 1 RUN, 2 RUN-P, 3 STOP, 4 MRES, 0 unknown
  int startupSwitch = 0;    // startup switch: 1 CRST, 2 WRST, 0 none or unknown
  std::uint16_t validWord = 0;
  // The identifications as four bytes each, in the order the CPU sends them
  // (two words in Intel order: they are shown and compared as bytes).
  std::uint32_t hardware = 0;
  std::uint32_t program = 0;
  bool identificationsValid() const { return validWord == kIdentificationsValid; }
};

// 0x0132 or 0x0232 index 4, record of at least 24 bytes: words at 2
// (selector level), 4 (parameter level), 6 (valid level), 8 (selector), 10
// (startup switch), 14 (valid word); hardware at 16..19, program at 20..23.
// A selector or level outside its defined values makes the answer malformed.
Decoded<ProtectionRecord> DecodeProtection(const SzlView& answer);

// "RUN", "RUN-P", "STOP", "MRES", "unknown".
std::string SelectorName(int selector);
// An identification as the CPU sends it: "8C03 E461".
std::string IdentificationText(std::uint32_t identification);

// One entry of the diagnostic buffer, as far as startups need it.
struct BufferEvent {
  std::uint16_t eventId = 0;
  std::uint8_t ob = 0;           // byte 3: the OB of an OB event
  std::optional<double> stamp;  // date-time value; empty when not a valid stamp
};

// 0x00A0 (or 0x01A0): the entries as listed, newest first.
Decoded<std::vector<BufferEvent>> DecodeBufferEvents(const SzlView& answer);

// A request to start up: 0x1381 to 0x138D (warm, hot and cold restarts,
// manual and automatic, and those of the CPUs of a redundant pair). One is
// entered for every startup, before its STOP->STARTUP (0x4301) and
// STARTUP->RUN (0x4302) transitions.
bool IsStartupRequest(std::uint16_t eventId);

struct StartupCount {
  int count = 0;                // startups stamped within the window
  bool complete = false;        // the buffer reaches back to the window's start
  std::optional<double> last;   // the newest startup in the buffer
  std::optional<double> oldest; // the oldest stamped entry in the buffer
};

// The startups stamped from `windowSeconds` before the controller's clock to
// kDiagnosticClockSlackSeconds after it, bounds included. `complete` says
// whether the count can be trusted: an entry older than the window is in
// the buffer (so none of the window's entries has been pushed out). Empty
// when the clock is no date-time after 1899.
std::optional<StartupCount> CountStartups(const std::vector<BufferEvent>& events, double controllerClock,
                                          std::int64_t windowSeconds);

}  // namespace quelbar
