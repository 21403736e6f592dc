#include "plc/firmware_version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using quelbar::FirmwareVersionFromSzl0011;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kRecordLength = 28;

// One record of SZL 0x0011: index, 20-character order number, module type,
// and the two version words (here a letter and three numbers).
Bytes Record(std::uint16_t index, const std::string& orderNumber, char letter, std::uint8_t major,
             std::uint8_t minor, std::uint8_t patch) {
  Bytes record = {static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index & 0xFF)};
  std::string padded = orderNumber;
  padded.resize(20, ' ');
  record.insert(record.end(), padded.begin(), padded.end());
  record.insert(record.end(), {0x00, 0xC0, static_cast<std::uint8_t>(letter), major, minor, patch});
  return record;
}

Bytes Records(const std::vector<Bytes>& records) {
  Bytes all;
  for (const Bytes& record : records) all.insert(all.end(), record.begin(), record.end());
  return all;
}

std::optional<std::string> Decode(const Bytes& data, int recordCount, int recordLength = kRecordLength) {
  return FirmwareVersionFromSzl0011(data.data(), data.size(), recordLength, recordCount);
}

const Bytes kModule = Record(0x0001, "1AB2 345-6CD78-9EF0", ' ', 0, 0, 1);
const Bytes kHardware = Record(0x0006, "1AB2 345-6CD78-9EF0", ' ', 0, 0, 1);
const Bytes kFirmware = Record(0x0007, "", 'V', 3, 2, 7);
const Bytes kBootLoader = Record(0x0081, "Boot Loader", 'A', 32, 9, 9);

}  // namespace

// A CPU that names its firmware answers the module, the hardware, the firmware
// and the boot loader: the version is the firmware's, not the last record's.
TEST(FirmwareVersionFromSzl0011, TakesTheBasicFirmwareRecordWhereverItStands) {
  EXPECT_EQ(Decode(Records({kModule, kHardware, kFirmware, kBootLoader}), 4), "3.2.7");
  EXPECT_EQ(Decode(Records({kFirmware, kBootLoader}), 2), "3.2.7");
  EXPECT_EQ(Decode(Records({kBootLoader, kFirmware}), 2), "3.2.7");
  // The numbers are bytes, written in decimal.
  EXPECT_EQ(Decode(Records({kModule, Record(0x0007, "", 'V', 4, 10, 255)}), 2), "4.10.255");
}

TEST(FirmwareVersionFromSzl0011, IsEmptyWithoutACompleteFirmwareRecord) {
  const Bytes full = Records({kModule, kHardware, kFirmware, kBootLoader});
  const struct {
    const char* name;
    Bytes data;
    int recordCount;
    int recordLength;
  } cases[] = {
      {"no firmware record", Records({kModule, kHardware, kBootLoader}), 3, kRecordLength},
      {"the index in the wrong byte order", Records({kModule, Record(0x0700, "", 'V', 3, 2, 7)}), 2, kRecordLength},
      {"the firmware record cut short", Bytes(full.begin(), full.begin() + 3 * kRecordLength - 1), 4, kRecordLength},
      {"the count ends before the firmware record", full, 2, kRecordLength},
      {"records too short for a version", full, 4, 27},
      {"no records", full, 0, kRecordLength},
      {"a negative count", full, -1, kRecordLength},
      {"a negative length", full, 4, -28},
      {"no data", Bytes{}, 4, kRecordLength},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.data, c.recordCount, c.recordLength), std::nullopt) << c.name;
  EXPECT_EQ(FirmwareVersionFromSzl0011(nullptr, 0, kRecordLength, 1), std::nullopt);
}

// Longer records keep the layout of the first 28 bytes.
TEST(FirmwareVersionFromSzl0011, ReadsLongerRecordsByTheirLength) {
  Bytes firmware = kFirmware;
  firmware.resize(32, 0xEE);
  Bytes module = kModule;
  module.resize(32, 0xEE);
  EXPECT_EQ(Decode(Records({module, firmware}), 2, 32), "3.2.7");
}
