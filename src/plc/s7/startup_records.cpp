/*
 * Turns raw SZL answers into a checked protection record or a list of buffer events, and counts
 * the startup requests in such a list. Both decoders test the header, the record length and the
 * record count before they touch a record, and the later dereferences of Word() and the raw byte
 * reads rely on those tests. CountStartups works on decoded events alone and compares their stamps
 * as whole milliseconds.
 */
#include "plc/s7/startup_records.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace quelbar {

namespace {

constexpr std::size_t kProtectionBytes = 24;
constexpr std::size_t kEventBytes = 20;
constexpr double kMillisecondsPerDay = 86400000.0;
constexpr double kLastDateTime = 2958466.0;  // 31 December 9999

// Rounding to whole milliseconds lets window bounds compare exactly as integers: 0.5 of a day
// gives 43200000. The value must be finite, since llround has no defined result for NaN or
// infinity.
std::int64_t Milliseconds(double dateTime) { return std::llround(dateTime * kMillisecondsPerDay); }

std::uint32_t Bytes4(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

}  // namespace

Decoded<ProtectionRecord> DecodeProtection(const SzlView& answer) {
  using Result = Decoded<ProtectionRecord>;
  if (!answer.hasHeader()) return Result::Bad("answer shorter than its header");
  if (answer.recordLength() < kProtectionBytes) {
    return Result::Bad("record of " + std::to_string(answer.recordLength()) + " bytes, " +
                       std::to_string(kProtectionBytes) + " needed");
  }
  if (answer.records() == 0) return Result::Bad("no record");
  const std::uint8_t* bytes = answer.Record(0);
  ProtectionRecord record;
  // Record 0 exists and has at least 24 bytes by now, so the words up to offset 14 hold a value
  // and bytes 16 to 23 are in range.
  record.selectorLevel = *answer.Word(0, 2);
  record.parameterLevel = *answer.Word(0, 4);
  record.validLevel = *answer.Word(0, 6);
  record.selector = *answer.Word(0, 8);
  record.startupSwitch = *answer.Word(0, 10);
  record.validWord = *answer.Word(0, 14);
  record.hardware = Bytes4(bytes + 16);
  record.program = Bytes4(bytes + 20);
  // The fields come from unsigned words and cannot be negative, so an upper bound is enough.
  if (record.selector > 4) return Result::Bad("mode selector position " + std::to_string(record.selector));
  for (const int level : {record.selectorLevel, record.parameterLevel, record.validLevel}) {
    if (level > 3) return Result::Bad("protection level " + std::to_string(level));
  }
  return Result::Good(record);
}

std::string SelectorName(int selector) {
  switch (selector) {
    case 1: return "RUN";
    case 2: return "RUN-P";
    case 3: return "STOP";
    case 4: return "MRES";
    default: return "unknown";
  }
}

std::string IdentificationText(std::uint32_t identification) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X %04X", static_cast<unsigned>(identification >> 16),
                static_cast<unsigned>(identification & 0xFFFF));
  return text;
}

Decoded<std::vector<BufferEvent>> DecodeBufferEvents(const SzlView& answer) {
  using Result = Decoded<std::vector<BufferEvent>>;
  if (!answer.hasHeader()) return Result::Bad("answer shorter than its header");
  // The length matters only when records are announced: an answer announcing none gives an empty
  // list, not an error.
  if (answer.declaredRecords() > 0 && answer.recordLength() < kEventBytes) {
    return Result::Bad("record of " + std::to_string(answer.recordLength()) + " bytes, " +
                       std::to_string(kEventBytes) + " needed");
  }
  if (!answer.allDeclaredRecordsRead()) {
    return Result::Bad(std::to_string(answer.declaredRecords()) + " records announced, " +
                       std::to_string(answer.completeRecords()) + " read");
  }
  std::vector<BufferEvent> events;
  for (std::size_t record = 0; record < answer.records(); ++record) {
    const std::uint8_t* bytes = answer.Record(record);
    std::array<std::uint8_t, 8> stamp;
    for (std::size_t i = 0; i < stamp.size(); ++i) stamp[i] = bytes[12 + i];
    events.push_back({*answer.Word(record, 0), bytes[3], DecodeS7DateTime(stamp)});
  }
  return Result::Good(std::move(events));
}

bool IsStartupRequest(std::uint16_t eventId) { return eventId >= 0x1381 && eventId <= 0x138D; }

std::optional<StartupCount> CountStartups(const std::vector<BufferEvent>& events, double controllerClock,
                                          std::int64_t windowSeconds) {
  if (!std::isfinite(controllerClock) || controllerClock <= 0 || controllerClock > kLastDateTime) return std::nullopt;
  const std::int64_t clock = Milliseconds(controllerClock);
  // With a clock of 45000.5 (3888043200000 ms) and a window of 3600 s, the earliest counted stamp
  // is 3888039600000 ms.
  const std::int64_t earliest = clock - windowSeconds * 1000;
  const std::int64_t latest = clock + std::int64_t{kDiagnosticClockSlackSeconds} * 1000;
  StartupCount result;
  for (const BufferEvent& event : events) {
    if (!event.stamp) continue;
    const std::int64_t stamp = Milliseconds(*event.stamp);
    if (!result.oldest || stamp < Milliseconds(*result.oldest)) result.oldest = event.stamp;
    // Strictly older: an entry exactly at the window's start is counted but does not prove that
    // the buffer reaches past it.
    if (stamp < earliest) result.complete = true;
    // Stamps beyond the slack have already taken part in `oldest`, but change neither `last` nor
    // the count. `last` may still lie before the window.
    if (!IsStartupRequest(event.eventId) || stamp > latest) continue;
    if (!result.last || stamp > Milliseconds(*result.last)) result.last = event.stamp;
    if (stamp >= earliest) ++result.count;
  }
  return result;
}

}  // namespace quelbar
