// Decoders of the system status lists that tell a controller's health: the
// operating mode, OB1's cycle times, the fault LEDs, the free connection
// resources and the newest diagnostic buffer entries. Each takes the bytes of
// one answer and returns a value, or "malformed" with a short reason when the
// answer does not hold what the list promises; no answer, however short,
// empty or oversized, makes them read outside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plc/s7/szl_view.h"
#include "text/decoded.h"

namespace quelbar {

// The lists read, and the index of each.
inline constexpr SzlId kSzlCpuMode{0x0424, 0x0000};
inline constexpr SzlId kSzlOb1StartInfo{0x0222, 0x0001};
inline constexpr SzlId kSzlLeds{0x0074, 0x0000};
inline constexpr SzlId kSzlCommunicationStatus{0x0132, 0x0001};
// The index of 0x01A0 is the number of newest entries asked for.
inline constexpr SzlId kSzlNewestDiagnostics{0x01A0, 10};

// Operating modes: the low four bits of the mode byte are the current mode,
// the high four the previous one.
struct CpuMode {
  int current = 0;
  int previous = 0;
  // RUN (8), and RUN-REDUNDANT (9), in which both CPUs of a redundant pair
  // run the program: raising a stop alarm for it would be false.
  bool running() const { return current == 8 || current == 9; }
};

// 0x0424 index 0: the mode byte is byte 3 of the first record.
Decoded<CpuMode> DecodeCpuMode(const SzlView& answer);
// A short name for messages: "STOP", "STARTUP", "RUN", "RUN-REDUNDANT",
// "HOLD", "DEFECT", otherwise "mode 0xN".
std::string ModeName(int mode);
// The name with the kind of stop or start-up where the controller tells it,
// e.g. "STOP (memory reset)", "STARTUP (restart)".
std::string ModeDescription(int mode);

struct CycleTimes {
  int lastMs = 0;     // the previous cycle of OB1
  int longestMs = 0;  // the longest cycle since start-up
};

// 0x0222 index 1: OB1's start information. Accepted only when its record is
// at least 12 bytes long, names OB 1 (byte 3) and has an event class of 1 in
// the high four bits of byte 0 (0x11 for an active OB1), and the times are
// not negative.
Decoded<CycleTimes> DecodeCycleTimes(const SzlView& answer);

// The fault LEDs that count, in the order their names are listed.
struct FaultLeds {
  std::vector<std::string> lit;  // lit or flashing: SF, INTF, EXTF, BAF, BUS1F, BUS2F, BUS3F, REDF, IFM1F, IFM2F
  int count() const { return static_cast<int>(lit.size()); }
};

// 0x0074 index 0: one record per LED (LED ID, on, flashing). An LED named by
// several records (one per CPU of a redundant pair) counts once; an answer
// without records has no LED lit. A state the lists do not define (on above 1,
// flashing above 2) makes the answer malformed.
Decoded<FaultLeds> DecodeSzlFaultLeds(const SzlView& answer);

// 0x0132 index 1: the word "free" at offset 14 of the first record.
Decoded<int> DecodeFreeConnections(const SzlView& answer);

struct DiagnosticEntry {
  std::uint16_t eventId = 0;
  std::optional<double> stamp;  // a date-time value; empty when the stamp is no valid date and time
};

// 0x01A0: the entries as the controller lists them, newest first.
Decoded<std::vector<DiagnosticEntry>> DecodeDiagnosticEntries(const SzlView& answer);

// An S7 DATE_AND_TIME (eight BCD bytes: year, month, day, hour, minute,
// second, milliseconds in two and a half bytes, weekday in the last four
// bits) as a date-time value; empty when a digit is no BCD digit or the date
// or time does not exist. Years 90-99 are 19xx, 00-89 are 20xx; the weekday
// is not checked.
std::optional<double> DecodeS7DateTime(const std::array<std::uint8_t, 8>& bytes);

// How long before the controller's clock an entry still counts as recent.
inline constexpr int kRecentDiagnosticMinutes = 60;
// Entries stamped after the clock count too, by up to this much: the clock is
// read before the diagnostic buffer and to the second only, so an entry made
// in between lies ahead of it. Entries further ahead cannot be placed on the
// controller's time line and do not count.
inline constexpr int kDiagnosticClockSlackSeconds = 60;

// The entries stamped within the last 60 minutes of `controllerClock` (a
// date-time value) or up to the slack after it, the boundaries included,
// compared to the millisecond; entries without a valid stamp do not count.
// Empty when the clock is no date-time after 1899 (the probe's value for a
// clock reading that could not be decoded is 0).
std::optional<int> CountRecentEntries(const std::vector<DiagnosticEntry>& entries, double controllerClock);

}  // namespace quelbar
