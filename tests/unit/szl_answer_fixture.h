// SZL answers for the decoders' tests, built from records: the header words
// and the records' bytes, kept in a buffer of exactly their size so that a
// read past them shows under the sanitizers.
#pragma once

#include <cstdint>
#include <vector>

#include "plc/s7/szl_view.h"

namespace szl_fixture {

using Bytes = std::vector<std::uint8_t>;

// An answer as the library hands it over: header words and the bytes after them.
struct Answer {
  std::uint16_t recordLength;
  std::uint16_t recordCount;
  Bytes bytes;
  quelbar::SzlView View() const { return quelbar::SzlView(recordLength, recordCount, bytes.data(), bytes.size()); }
};

// The records one after the other, N_DR their number.
inline Answer Records(std::uint16_t recordLength, const std::vector<Bytes>& records) {
  Answer answer{recordLength, static_cast<std::uint16_t>(records.size()), {}};
  for (const Bytes& record : records) answer.bytes.insert(answer.bytes.end(), record.begin(), record.end());
  return answer;
}

}  // namespace szl_fixture
