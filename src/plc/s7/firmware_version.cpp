/*
 * Reads a CPU's order code and firmware version out of the raw records of its module
 * identification. IdentifyModule copies the order code straight from the first bytes, then lays a
 * view over the same bytes and lets FirmwareVersion search it. When that finds nothing, the last
 * three bytes stand in, and firmwareNamed tells the two cases apart.
 */
#include "plc/s7/firmware_version.h"

#include <algorithm>

namespace quelbar {

namespace {

constexpr std::uint16_t kBasicFirmwareIndex = 0x0007;
// Index (2), order number (20), module type (2), then 'V' and the three numbers.
constexpr std::size_t kVersionOffset = 25;
constexpr std::size_t kOrderCodeOffset = 2;
constexpr std::size_t kOrderCodeLength = 20;
constexpr std::size_t kVersionBytes = 3;

std::string VersionText(std::uint8_t major, std::uint8_t minor, std::uint8_t patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace

std::optional<std::string> FirmwareVersion(const SzlView& view) {
  for (std::size_t r = 0; r < view.records(); ++r) {
    // A record too short for its index word yields an empty optional, which also compares unequal
    // and is skipped.
    if (view.Word(r, 0) != kBasicFirmwareIndex) continue;
    const auto major = view.Byte(r, kVersionOffset);
    const auto minor = view.Byte(r, kVersionOffset + 1);
    const auto patch = view.Byte(r, kVersionOffset + 2);
    // All three bytes must be there, so a record needs at least 28 bytes; a shorter one is passed
    // over and the search goes on.
    if (major && minor && patch) return VersionText(*major, *minor, *patch);
  }
  return std::nullopt;
}

std::optional<ModuleIdentity> IdentifyModule(std::uint16_t recordLength, std::uint16_t recordCount,
                                             const std::vector<std::uint8_t>& records) {
  // Also keeps the pointer to the last three bytes below from starting before the data.
  if (records.size() < kVersionBytes) return std::nullopt;
  ModuleIdentity identity;
  // A short answer cuts the order code: with 10 bytes the loop stops at offset 10 and gives at
  // most 8 characters.
  const std::size_t codeEnd = std::min(records.size(), kOrderCodeOffset + kOrderCodeLength);
  for (std::size_t i = kOrderCodeOffset; i < codeEnd && records[i] != 0; ++i) {
    identity.orderCode += static_cast<char>(records[i]);
  }
  const SzlView view(recordLength, recordCount, records.data(), records.size());
  if (const auto firmware = FirmwareVersion(view)) {
    identity.version = *firmware;
    identity.firmwareNamed = true;
  } else {
    const std::uint8_t* last = records.data() + records.size() - kVersionBytes;
    identity.version = VersionText(last[0], last[1], last[2]);
  }
  return identity;
}

}  // namespace quelbar
