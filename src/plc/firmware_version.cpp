#include "plc/firmware_version.h"

#include <algorithm>

namespace quelbar {

namespace {

constexpr std::uint16_t kBasicFirmwareIndex = 0x0007;
// Index (2), order number (20), module type (2), then 'V' and the three numbers.
constexpr std::size_t kVersionOffset = 25;
constexpr std::size_t kRecordSize = kVersionOffset + 3;

}  // namespace

std::optional<std::string> FirmwareVersionFromSzl0011(const std::uint8_t* data, std::size_t size, int recordLength,
                                                      int recordCount) {
  if (data == nullptr || recordCount <= 0 || recordLength < static_cast<int>(kRecordSize)) return std::nullopt;
  const auto length = static_cast<std::size_t>(recordLength);
  // Only the records that are there in full count, whatever the header claims.
  const std::size_t complete = std::min(static_cast<std::size_t>(recordCount), size / length);
  for (std::size_t r = 0; r < complete; ++r) {
    const std::uint8_t* record = data + r * length;
    if (((record[0] << 8) | record[1]) != kBasicFirmwareIndex) continue;
    const std::uint8_t* version = record + kVersionOffset;
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
  }
  return std::nullopt;
}

}  // namespace quelbar
