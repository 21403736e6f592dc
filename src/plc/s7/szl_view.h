// One answer to a system status list (SZL) read, as the library leaves it: the
// record length (LENTHDR) and record count (N_DR) in host order, then the
// records as the controller sent them (big-endian), record r byte k at
// data[r * LENTHDR + k]. A controller decides all of these numbers, so the
// view trusts none of them: a record exists only when it is among the first
// N_DR and lies wholly inside the bytes that were read. The view borrows the
// bytes: they must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "plc/s7/s7_records.h"

namespace quelbar {

// The list and index that name one SZL answer.
struct SzlId {
  std::uint16_t id;
  std::uint16_t index;
};

class SzlView {
 public:
  // An answer from its parts: the header words and the bytes after them.
  SzlView(std::uint16_t recordLength, std::uint16_t recordCount, const std::uint8_t* records,
          std::size_t recordBytes);
  // An answer too short to hold its header (the library writes the header
  // words only when four bytes came).
  static SzlView WithoutHeader();

  bool hasHeader() const { return hasHeader_; }
  std::uint16_t recordLength() const { return recordLength_; }
  // N_DR as the controller stated it.
  std::uint16_t declaredRecords() const { return declaredRecords_; }
  std::size_t recordBytes() const { return recordBytes_; }
  // Records that lie wholly inside the bytes read, whatever N_DR says.
  std::size_t completeRecords() const;
  // The records that exist: the first N_DR, as far as they were read.
  std::size_t records() const;
  // False when N_DR promises records that were not read.
  bool allDeclaredRecordsRead() const { return completeRecords() >= declaredRecords_; }

  // The record's first byte; null when the record does not exist.
  const std::uint8_t* Record(std::size_t record) const;
  // A byte or big-endian word of a record; empty when the record does not
  // exist or the field lies beyond its length.
  std::optional<std::uint8_t> Byte(std::size_t record, std::size_t offset) const;
  std::optional<std::uint16_t> Word(std::size_t record, std::size_t offset) const;

 private:
  SzlView() = default;
  bool hasHeader_ = false;
  std::uint16_t recordLength_ = 0;
  std::uint16_t declaredRecords_ = 0;
  const std::uint8_t* records_ = nullptr;
  std::size_t recordBytes_ = 0;
};

}  // namespace quelbar
