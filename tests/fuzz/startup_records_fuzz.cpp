// The restart and change decoders over one SZL answer that the fuzzer makes
// up (the first four bytes LENTHDR and N_DR, big-endian here, the rest the
// records, in a buffer of exactly their size), and the kept identifications'
// reader over the same bytes as text. Besides not crashing, each value must
// agree with the raw bytes, read here without the view, and a kept text that
// is read must write back to what reads the same.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plc/s7/startup_records.h"
#include "run/change_watch.h"
#include "text/date_time.h"

namespace {

using fuzzing::Require;
using quelbar::SzlView;

void CheckProtection(const SzlView& view, const std::vector<std::uint8_t>& records) {
  const auto decoded = quelbar::DecodeProtection(view);
  Require(decoded.ok() == decoded.problem.empty(), "a result is either a value or a reason");
  if (!decoded.ok()) return;
  Require(view.records() > 0 && view.recordLength() >= 24, "a record of 24 bytes or more");
  const auto word = [&](std::size_t at) { return records[at] << 8 | records[at + 1]; };
  const quelbar::ProtectionRecord& record = *decoded.value;
  Require(record.selector == word(8) && record.selector <= 4, "the selector is the word at 8, 0 to 4");
  Require(record.validLevel == word(6) && record.validLevel <= 3, "the valid level is the word at 6");
  Require(record.identificationsValid() == (word(14) == 0x5656), "valid only with VV at 14");
  Require(record.hardware == (static_cast<std::uint32_t>(word(16)) << 16 | static_cast<std::uint32_t>(word(18))),
          "the hardware's bytes are those at 16");
  Require(record.program == (static_cast<std::uint32_t>(word(20)) << 16 | static_cast<std::uint32_t>(word(22))),
          "the program's bytes are those at 20");
  Require(quelbar::IdentificationText(record.program).size() == 9, "an identification is shown as 9 characters");
  Require(!quelbar::SelectorName(record.selector).empty(), "every position has a name");
}

void CheckStartups(const SzlView& view, const std::vector<std::uint8_t>& records) {
  const auto decoded = quelbar::DecodeBufferEvents(view);
  Require(decoded.ok() == decoded.problem.empty(), "a result is either a value or a reason");
  if (!decoded.ok()) return;
  Require(decoded.value->size() == view.records() && view.allDeclaredRecordsRead(), "every announced entry, read");
  int startups = 0;
  for (std::size_t r = 0; r < decoded.value->size(); ++r) {
    const quelbar::BufferEvent& event = (*decoded.value)[r];
    const std::uint8_t* record = records.data() + r * view.recordLength();
    Require(event.eventId == (record[0] << 8 | record[1]) && event.ob == record[3], "ID and OB from their bytes");
    if (quelbar::IsStartupRequest(event.eventId) && event.stamp) ++startups;
  }
  for (const quelbar::BufferEvent& event : *decoded.value) {
    if (!event.stamp) continue;
    // At the clock of an entry, over a window longer than any buffer spans,
    // every startup stamped up to the entry's time (and the slack) counts.
    const auto counted = quelbar::CountStartups(*decoded.value, *event.stamp, 366LL * 86400);
    Require(counted.has_value() && counted->count >= 0 && counted->count <= startups, "a count within the startups");
    Require(counted->oldest.has_value() && *counted->oldest <= *event.stamp, "the oldest is no newer than any");
    const auto isLast = [&](const quelbar::BufferEvent& e) {
      return quelbar::IsStartupRequest(e.eventId) && e.stamp && counted->last && *e.stamp == *counted->last;
    };
    Require(!counted->last || std::any_of(decoded.value->begin(), decoded.value->end(), isLast),
            "the last startup is the stamp of a startup request");
  }
}

void CheckKept(const unsigned char* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto kept = quelbar::ParseKeptIdentifications(text);
  if (!kept) return;
  Require(kept->programChanges.size() <= quelbar::kKeptChanges && kept->hardwareChanges.size() <= quelbar::kKeptChanges,
          "no more changes than are kept");
  const auto again = quelbar::ParseKeptIdentifications(quelbar::KeptIdentificationsText(*kept));
  Require(again && again->program == kept->program && again->hardware == kept->hardware &&
              again->programChanges.size() == kept->programChanges.size(),
          "what is read writes back to the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  CheckKept(data, size);
  if (size < 4) {
    CheckProtection(SzlView::WithoutHeader(), {});
    CheckStartups(SzlView::WithoutHeader(), {});
    return 0;
  }
  const auto length = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const auto declared = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
  const std::vector<std::uint8_t> records(data + 4, data + size);
  const SzlView view(length, declared, records.data(), records.size());
  CheckProtection(view, records);
  CheckStartups(view, records);
  return 0;
}
