/*
 * Bounds-checked access to the records of one answer. Byte and Word go through Record, which asks
 * records() whether the record exists, so the stated count and the bytes read both limit every
 * field access.
 */
#include "plc/s7/szl_view.h"

#include <algorithm>

namespace quelbar {

SzlView::SzlView(std::uint16_t recordLength, std::uint16_t recordCount, const std::uint8_t* records,
                 std::size_t recordBytes)
    : hasHeader_(true),
      recordLength_(recordLength),
      declaredRecords_(recordCount),
      records_(records),
      recordBytes_(records == nullptr ? 0 : recordBytes) {}

SzlView SzlView::WithoutHeader() { return SzlView(); }

// A record length of 0 would divide by zero, so it counts as no records. A cut record is dropped:
// 50 bytes at 20 each give 2.
std::size_t SzlView::completeRecords() const { return recordLength_ == 0 ? 0 : recordBytes_ / recordLength_; }

std::size_t SzlView::records() const { return std::min<std::size_t>(completeRecords(), declaredRecords_); }

const std::uint8_t* SzlView::Record(std::size_t record) const {
  return record < records() ? records_ + record * recordLength_ : nullptr;
}

std::optional<std::uint8_t> SzlView::Byte(std::size_t record, std::size_t offset) const {
  const std::uint8_t* start = Record(record);
  if (start == nullptr || offset >= recordLength_) return std::nullopt;
  return start[offset];
}

std::optional<std::uint16_t> SzlView::Word(std::size_t record, std::size_t offset) const {
  const std::uint8_t* start = Record(record);
  // The length test must come first: for a length of 1, the unsigned subtraction would wrap to a
  // huge limit. With length 24, offset 22 is the last one accepted.
  if (start == nullptr || recordLength_ < 2 || offset > recordLength_ - 2u) return std::nullopt;
  return static_cast<std::uint16_t>(start[offset] << 8 | start[offset + 1]);
}

}  // namespace quelbar
