#include "plc/s7/firmware_version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using quelbar::FirmwareVersion;
using quelbar::IdentifyModule;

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

std::optional<std::string> Decode(const Bytes& data, std::uint16_t recordCount,
                                  std::uint16_t recordLength = kRecordLength) {
  return FirmwareVersion(quelbar::SzlView(recordLength, recordCount, data.data(), data.size()));
}

const Bytes kModule = Record(0x0001, "1AB2 345-6CD78-9EF0", ' ', 0, 0, 1);
const Bytes kHardware = Record(0x0006, "1AB2 345-6CD78-9EF0", ' ', 0, 0, 1);
const Bytes kFirmware = Record(0x0007, "", 'V', 3, 2, 7);
const Bytes kBootLoader = Record(0x0081, "Boot Loader", 'A', 32, 9, 9);

}  // namespace

// A CPU that names its firmware answers the module, the hardware, the firmware
// and the boot loader: the version is the firmware's, not the last record's.
TEST(FirmwareVersion, TakesTheBasicFirmwareRecordWhereverItStands) {
  EXPECT_EQ(Decode(Records({kModule, kHardware, kFirmware, kBootLoader}), 4), "3.2.7");
  EXPECT_EQ(Decode(Records({kFirmware, kBootLoader}), 2), "3.2.7");
  EXPECT_EQ(Decode(Records({kBootLoader, kFirmware}), 2), "3.2.7");
  // The numbers are bytes, written in decimal.
  EXPECT_EQ(Decode(Records({kModule, Record(0x0007, "", 'V', 4, 10, 255)}), 2), "4.10.255");
}

TEST(FirmwareVersion, IsEmptyWithoutACompleteFirmwareRecord) {
  const Bytes full = Records({kModule, kHardware, kFirmware, kBootLoader});
  const struct {
    const char* name;
    Bytes data;
    std::uint16_t recordCount;
    std::uint16_t recordLength;
  } cases[] = {
      {"no firmware record", Records({kModule, kHardware, kBootLoader}), 3, kRecordLength},
      {"the index in the wrong byte order", Records({kModule, Record(0x0700, "", 'V', 3, 2, 7)}), 2, kRecordLength},
      {"the firmware record cut short", Bytes(full.begin(), full.begin() + 3 * kRecordLength - 1), 4, kRecordLength},
      {"the count ends before the firmware record", full, 2, kRecordLength},
      {"records too short for a version", full, 4, 27},
      {"no records", full, 0, kRecordLength},
      {"no data", Bytes{}, 4, kRecordLength},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.data, c.recordCount, c.recordLength), std::nullopt) << c.name;
}

// Longer records keep the layout of the first 28 bytes.
TEST(FirmwareVersion, ReadsLongerRecordsByTheirLength) {
  Bytes firmware = kFirmware;
  firmware.resize(32, 0xEE);
  Bytes module = kModule;
  module.resize(32, 0xEE);
  EXPECT_EQ(Decode(Records({module, firmware}), 2, 32), "3.2.7");
}

// The order code is the first record's; the version the firmware's where the
// CPU names it, else the answer's last three bytes as the library reads them.
TEST(IdentifyModule, OrderCodeAndVersionFromOneAnswer) {
  const auto named = IdentifyModule(kRecordLength, 4, Records({kModule, kHardware, kFirmware, kBootLoader}));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->orderCode, "1AB2 345-6CD78-9EF0 ");
  EXPECT_EQ(named->version, "3.2.7");
  EXPECT_TRUE(named->firmwareNamed);

  const auto unnamed = IdentifyModule(kRecordLength, 2, Records({kModule, kBootLoader}));
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->version, "32.9.9");
  EXPECT_FALSE(unnamed->firmwareNamed);

  Bytes zeroEnded = kModule;
  zeroEnded[2 + 4] = 0;
  EXPECT_EQ(IdentifyModule(kRecordLength, 1, zeroEnded)->orderCode, "1AB2");
}

TEST(IdentifyModule, FewerThanThreeBytesIdentifyNothing) {
  EXPECT_EQ(IdentifyModule(kRecordLength, 1, Bytes{}), std::nullopt);
  EXPECT_EQ(IdentifyModule(kRecordLength, 1, Bytes{0x00, 0x01}), std::nullopt);
  const auto three = IdentifyModule(kRecordLength, 1, Bytes{1, 2, 3});
  ASSERT_TRUE(three);
  EXPECT_EQ(three->version, "1.2.3");
  EXPECT_EQ(three->orderCode, "\x03");
}
