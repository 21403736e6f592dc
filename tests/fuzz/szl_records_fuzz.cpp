// Every health decoder over one SZL answer that the fuzzer makes up: the
// first four bytes are LENTHDR and N_DR (big-endian here), the rest are the
// records, kept in a buffer of exactly their size so that a read past them
// shows under AddressSanitizer. Inputs shorter than four bytes are answers
// without a header. Besides not crashing, each decoded value must agree with
// the raw bytes, read here without the view.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plc/s7/health_records.h"
#include "text/date_time.h"

namespace {

using fuzzing::Require;
using quelbar::SzlView;

// Only whole records count, and no more than announced: length 20, declared 3 and 45 bytes give
// min(3, 2) = 2. A length of 0 is answered first because it would divide by zero.
std::size_t ExpectedRecords(std::uint16_t length, std::uint16_t declared, std::size_t bytes) {
  if (length == 0) return 0;
  return std::min<std::size_t>(declared, bytes / length);
}

// One BCD byte as a number: 0x59 gives 5 * 10 + 9 = 59. A half above 9 is not refused here, so the
// result can reach 165.
int Digits(std::uint8_t byte) { return (byte >> 4) * 10 + (byte & 0x0F); }

// Three values of up to three digits, two separators and the terminator need 12 bytes, so text
// holds whatever Digits returns.
std::string TwoDigits(int a, char separator, int b, int c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", a, separator, b, separator, c);
  return text;
}

template <typename T>
void RequireShape(const quelbar::Decoded<T>& decoded) {
  // Comparing the two flags catches both a value that comes with a problem and a failure that
  // gives no reason.
  Require(decoded.ok() == decoded.problem.empty(), "a result is either a value or a reason");
}

void CheckDecoders(const SzlView& view, const std::vector<std::uint8_t>& records) {
  const std::size_t first = view.records() > 0 ? 0 : records.size();  // where record 0 starts, if it exists

  const auto mode = quelbar::DecodeCpuMode(view);
  RequireShape(mode);
  if (mode.ok()) {
    // Require aborts on failure, so the length is established before byte 3 is read below.
    Require(first == 0 && view.recordLength() >= 4, "a mode only from a record of four bytes or more");
    // A byte 3 of 0x48 means current mode 8 and previous mode 4, which counts as running.
    Require(mode.value->current == (records[3] & 0x0F) && mode.value->previous == records[3] >> 4,
            "the modes are the two halves of byte 3");
    Require(mode.value->running() == (mode.value->current == 8 || mode.value->current == 9), "RUN is 8 or 9");
    Require(!quelbar::ModeName(mode.value->current).empty(), "every mode has a name");
  }

  const auto cycle = quelbar::DecodeCycleTimes(view);
  RequireShape(cycle);
  if (cycle.ok()) {
    // The length stands before the byte tests because && stops at the first false; 12 bytes also
    // cover the last read, at 11.
    Require(first == 0 && view.recordLength() >= 12 && records[3] == 1 && records[0] >> 4 == 1,
            "cycle times only from OB1's start information");
    // High byte first: 0x01 0x2C is 300 ms.
    Require(cycle.value->lastMs == (records[6] << 8 | records[7]) &&
                cycle.value->longestMs == (records[10] << 8 | records[11]),
            "cycle times are the INTs at 6 and 10");
  }

  const auto leds = quelbar::DecodeSzlFaultLeds(view);
  RequireShape(leds);
  if (leds.ok()) {
    static const char* const kOrder[] = {"SF",    "INTF",  "EXTF", "BAF",   "BUS1F",
                                         "BUS2F", "BUS3F", "REDF", "IFM1F", "IFM2F"};
    // The position in kOrder only moves forward. For SF, BAF it goes to 1, then skips to BAF at 3
    // and stops at 4; a repeated or misplaced name finds no match and runs to 10.
    std::size_t next = 0;
    for (const std::string& name : leds.value->lit) {
      while (next < 10 && name != kOrder[next]) ++next;
      Require(next < 10, "lit LEDs are named once each, in the fixed order");
      ++next;
    }
    // When fewer records were read than announced, the decoder must give a reason, as a partial
    // list could hide a lit LED.
    Require(view.allDeclaredRecordsRead(), "no LED count from a cut answer");
  }

  const auto free = quelbar::DecodeFreeConnections(view);
  RequireShape(free);
  if (free.ok()) {
    Require(first == 0 && view.recordLength() >= 16 && *free.value == (records[14] << 8 | records[15]),
            "free connections are the word at 14");
  }

  const auto entries = quelbar::DecodeDiagnosticEntries(view);
  RequireShape(entries);
  if (entries.ok()) {
    // With 3 records announced and only 2 whole ones present, the decoder must fail rather than
    // return 2 entries.
    Require(entries.value->size() == view.declaredRecords() && entries.value->size() == view.records(),
            "one entry per announced record, all of them read");
    for (std::size_t r = 0; r < entries.value->size(); ++r) {
      const quelbar::DiagnosticEntry& entry = (*entries.value)[r];
      // The step is the record length from the header, not a fixed entry size.
      const std::uint8_t* record = records.data() + r * view.recordLength();
      Require(entry.eventId == (record[0] << 8 | record[1]), "the event ID is the first word");
      // An entry may come without a stamp; its event ID is still checked.
      if (!entry.stamp) continue;
      const std::uint8_t* stamp = record + 12;
      // The bytes run year, month, day, while the text runs the other way: 0x24 0x03 0x15 must
      // read "15.03.24".
      Require(quelbar::FormatDate(*entry.stamp) == TwoDigits(Digits(stamp[2]), '.', Digits(stamp[1]), Digits(stamp[0])),
              "the stamp's date is its BCD digits");
      Require(quelbar::FormatTime(*entry.stamp) == TwoDigits(Digits(stamp[3]), ':', Digits(stamp[4]), Digits(stamp[5])),
              "the stamp's time is its BCD digits");
      // An entry stamped at the clock's own time is always recent.
      const auto recent = quelbar::CountRecentEntries(*entries.value, *entry.stamp);
      // At least one, because the entry itself counts at its own time.
      Require(recent && *recent >= 1 && *recent <= static_cast<int>(entries.value->size()),
              "the count of recent entries lies between one and all");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 4) {
    CheckDecoders(SzlView::WithoutHeader(), {});
    return 0;
  }
  const auto length = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const auto declared = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
  const std::vector<std::uint8_t> records(data + 4, data + size);
  const SzlView view(length, declared, records.data(), records.size());
  // Checked before the decoders, because the checks there rely on view.records() when they index
  // the raw bytes.
  Require(view.records() == ExpectedRecords(length, declared, records.size()), "records within N_DR and the bytes");
  CheckDecoders(view, records);

  return 0;
}
