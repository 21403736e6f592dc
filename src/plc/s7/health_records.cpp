/*
 * Decodes status list answers into health values and counts recent diagnostic entries. Each list
 * decoder first checks the header and record length, since the reads that follow dereference
 * optionals without testing them; a failed check returns Bad with the reason. Diagnostic entries
 * pass through DecodeS7DateTime for their stamps, and CountRecentEntries then sets those against
 * the controller's clock.
 */
#include "plc/s7/health_records.h"

#include <cmath>
#include <cstdio>

#include "text/date_time.h"

namespace quelbar {

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
// 31 December 9999, the last day a date-time value names.
constexpr double kLastDateTime = 2958466.0;

// Why a view holds no first record of at least `needed` bytes, or empty.
std::string MissingFirstRecord(const SzlView& answer, std::size_t needed) {
  // The header comes first because the record length tested next is taken from it.
  if (!answer.hasHeader()) return "answer shorter than its header";
  if (answer.recordLength() < needed) {
    return "record of " + std::to_string(answer.recordLength()) + " bytes, " + std::to_string(needed) + " needed";
  }
  if (answer.records() == 0) return "no record";
  return {};
}

// Why the records that N_DR promises are not all there, or empty.
std::string MissingRecords(const SzlView& answer, std::size_t needed) {
  if (!answer.hasHeader()) return "answer shorter than its header";
  // Tested before the record length, so an answer announcing no records passes whatever length it
  // states. The decoders then return an empty result instead of an error.
  if (answer.declaredRecords() == 0) return {};
  if (answer.recordLength() < needed) {
    return "record of " + std::to_string(answer.recordLength()) + " bytes, " + std::to_string(needed) + " needed";
  }
  if (!answer.allDeclaredRecordsRead()) {
    return std::to_string(answer.declaredRecords()) + " records announced, " +
           std::to_string(answer.completeRecords()) + " read";
  }
  return {};
}

// Pads with zeros to at least the given digits but never cuts: 5 with two digits gives "0x05".
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Ties the LED ID in byte 1 of a record to its reported name. The order of the table, not of the
// IDs or records, sets the order of the result.
struct LedName {
  std::uint8_t id;
  const char* name;
};

// The fault LEDs, in the order they are reported.
constexpr LedName kFaultLeds[] = {{0x01, "SF"},    {0x02, "INTF"},  {0x03, "EXTF"},  {0x08, "BAF"},
                                  {0x0B, "BUS1F"}, {0x0C, "BUS2F"}, {0x14, "BUS3F"}, {0x0D, "REDF"},
                                  {0x12, "IFM1F"}, {0x13, "IFM2F"}};

// Must hold before FromBcd is used: 0x59 passes and gives 59, while 0x5A would be counted as 60.
bool IsBcd(std::uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0F) <= 9; }
int FromBcd(std::uint8_t byte) { return (byte >> 4) * 10 + (byte & 0x0F); }

// Rounds to whole milliseconds so that window limits compare exactly, free of the small errors of
// fractional days. The value must be finite and in range, as llround has no defined result
// otherwise.
std::int64_t Milliseconds(double dateTime) { return std::llround(dateTime * kMillisecondsPerDay); }

}  // namespace

Decoded<CpuMode> DecodeCpuMode(const SzlView& answer) {
  if (std::string problem = MissingFirstRecord(answer, 4); !problem.empty()) {
    return Decoded<CpuMode>::Bad(problem);
  }
  const std::uint8_t modes = *answer.Byte(0, 3);
  // A mode byte of 0x48 means RUN now (8) and STOP before (4).
  return Decoded<CpuMode>::Good({modes & 0x0F, modes >> 4});
}

std::string ModeName(int mode) {
  switch (mode) {
    case 1:
    case 2:
    case 3:
    case 4:
      return "STOP";
    case 5:
    case 6:
    case 7:
      return "STARTUP";
    case 8:
      return "RUN";
    case 9:
      return "RUN-REDUNDANT";
    case 0xA:
      return "HOLD";
    case 0xD:
      return "DEFECT";
    default:
      return "mode " + Hex(static_cast<unsigned>(mode), 1);
  }
}

std::string ModeDescription(int mode) {
  switch (mode) {
    case 1:
      return "STOP (update)";
    case 2:
      return "STOP (memory reset)";
    case 3:
      return "STOP (self-initialisation)";
    case 4:
      return "STOP (internal)";
    case 5:
      return "STARTUP (complete restart)";
    case 7:
      return "STARTUP (restart)";
    default:
      return ModeName(mode);
  }
}

// The 12 bytes asked for reach to the end of the word at offset 10, the last one read.
Decoded<CycleTimes> DecodeCycleTimes(const SzlView& answer) {
  if (std::string problem = MissingFirstRecord(answer, 12); !problem.empty()) {
    return Decoded<CycleTimes>::Bad(problem);
  }
  const std::uint8_t eventClass = *answer.Byte(0, 0);
  const std::uint8_t ob = *answer.Byte(0, 3);
  if (ob != 1) return Decoded<CycleTimes>::Bad("start information of OB " + std::to_string(ob) + ", not OB 1");
  if ((eventClass >> 4) != 1) return Decoded<CycleTimes>::Bad("event class " + Hex(eventClass, 2));
  // Read as signed, so 0xFFFF becomes -1 and is refused below rather than reported as 65535 ms.
  const auto last = static_cast<std::int16_t>(*answer.Word(0, 6));
  const auto longest = static_cast<std::int16_t>(*answer.Word(0, 10));
  if (last < 0 || longest < 0) return Decoded<CycleTimes>::Bad("negative cycle time");
  return Decoded<CycleTimes>::Good({last, longest});
}

Decoded<FaultLeds> DecodeSzlFaultLeds(const SzlView& answer) {
  if (std::string problem = MissingRecords(answer, 4); !problem.empty()) {
    return Decoded<FaultLeds>::Bad(problem);
  }
  bool lit[sizeof kFaultLeds / sizeof kFaultLeds[0]] = {};
  for (std::size_t record = 0; record < answer.records(); ++record) {
    const std::uint8_t id = *answer.Byte(record, 1);
    const std::uint8_t on = *answer.Byte(record, 2);
    const std::uint8_t flashing = *answer.Byte(record, 3);
    // The state is checked before the ID is looked up, so an undefined state spoils the answer
    // even for an LED that is not in the table.
    if (on > 1 || flashing > 2) {
      return Decoded<FaultLeds>::Bad("LED " + Hex(id, 2) + " in state " + Hex(on, 2) + "/" + Hex(flashing, 2));
    }
    for (std::size_t i = 0; i < sizeof kFaultLeds / sizeof kFaultLeds[0]; ++i) {
      // Keeps what earlier records set: if one CPU shows an LED lit and the other shows it dark,
      // it stays lit.
      if (kFaultLeds[i].id == id) lit[i] = lit[i] || on == 1 || flashing != 0;
    }
  }
  FaultLeds leds;
  for (std::size_t i = 0; i < sizeof kFaultLeds / sizeof kFaultLeds[0]; ++i) {
    if (lit[i]) leds.lit.emplace_back(kFaultLeds[i].name);
  }
  return Decoded<FaultLeds>::Good(std::move(leds));
}

Decoded<int> DecodeFreeConnections(const SzlView& answer) {
  if (std::string problem = MissingFirstRecord(answer, 16); !problem.empty()) {
    return Decoded<int>::Bad(problem);
  }
  return Decoded<int>::Good(*answer.Word(0, 14));
}

std::optional<double> DecodeS7DateTime(const std::array<std::uint8_t, 8>& bytes) {
  // Only the first seven bytes are BCD throughout; of the eighth, the high digit alone is checked,
  // as the low one is the weekday.
  for (std::size_t i = 0; i < 7; ++i) {
    if (!IsBcd(bytes[i])) return std::nullopt;
  }
  if ((bytes[7] >> 4) > 9) return std::nullopt;
  const int shortYear = FromBcd(bytes[0]);
  // 0x95 gives 1995 and 0x24 gives 2024.
  const int year = shortYear >= 90 ? 1900 + shortYear : 2000 + shortYear;
  const double whole = EncodeDateTime(year, FromBcd(bytes[1]), FromBcd(bytes[2]), FromBcd(bytes[3]),
                                      FromBcd(bytes[4]), FromBcd(bytes[5]));
  if (whole == 0) return std::nullopt;  // no such date or time; 0 itself is 1899
  // Byte 6 holds the hundreds and tens, the high half of byte 7 the units: 0x12 and 0x34 give 12 *
  // 10 + 3 = 123 ms.
  const int milliseconds = FromBcd(bytes[6]) * 10 + (bytes[7] >> 4);
  return whole + milliseconds / kMillisecondsPerDay;
}

Decoded<std::vector<DiagnosticEntry>> DecodeDiagnosticEntries(const SzlView& answer) {
  if (std::string problem = MissingRecords(answer, 20); !problem.empty()) {
    return Decoded<std::vector<DiagnosticEntry>>::Bad(problem);
  }
  std::vector<DiagnosticEntry> entries;
  for (std::size_t record = 0; record < answer.records(); ++record) {
    const std::uint8_t* bytes = answer.Record(record);
    std::array<std::uint8_t, 8> stamp;
    // The stamp fills bytes 12 to 19, which is why records of at least 20 bytes are demanded
    // above.
    for (std::size_t i = 0; i < stamp.size(); ++i) stamp[i] = bytes[12 + i];
    // An invalid stamp leaves the entry in the list with an empty stamp instead of failing the
    // whole answer.
    entries.push_back({*answer.Word(record, 0), DecodeS7DateTime(stamp)});
  }
  return Decoded<std::vector<DiagnosticEntry>>::Good(std::move(entries));
}

std::optional<int> CountRecentEntries(const std::vector<DiagnosticEntry>& entries, double controllerClock) {
  // The test for finite values is needed on its own, since NaN would slip through both
  // comparisons. The upper limit keeps the product in Milliseconds well within 64 bits.
  if (!std::isfinite(controllerClock) || controllerClock <= 0 || controllerClock > kLastDateTime) return std::nullopt;
  const std::int64_t clock = Milliseconds(controllerClock);
  // With the clock at 12:00:00, entries from 11:00:00.000 to 12:01:00.000 count, both ends
  // included.
  const std::int64_t earliest = clock - std::int64_t{kRecentDiagnosticMinutes} * 60 * 1000;
  const std::int64_t latest = clock + std::int64_t{kDiagnosticClockSlackSeconds} * 1000;
  int count = 0;
  for (const DiagnosticEntry& entry : entries) {
    if (!entry.stamp) continue;
    const std::int64_t stamp = Milliseconds(*entry.stamp);
    if (stamp >= earliest && stamp <= latest) ++count;
  }
  return count;
}

}  // namespace quelbar
