// What a CPU's module identification (SZL 0x0011) says: its order code and
// the version of the firmware it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plc/s7/szl_view.h"

namespace quelbar {

// The version of the basic firmware: the record with index 0x0007 carries
// 'V' and the three numbers of the version at offset 25 ("V3.2.7" gives
// "3.2.7"). A record is the index word, the 20-character order number, the
// module type word and the two version words. Empty when no complete record
// has that index.
std::optional<std::string> FirmwareVersion(const SzlView& view);

struct ModuleIdentity {
  // The order number of the first record, up to its first zero byte.
  std::string orderCode;
  // The basic firmware's version; without that record the last three bytes
  // of the answer, as the library reads them (on a real CPU the boot loader's).
  std::string version;
  bool firmwareNamed = false;  // the version is the basic firmware's
};

// The identity from SZL 0x0011 as it was read: its header words and the
// bytes of its records. Empty when the answer holds fewer than three bytes:
// then there is no version to show.
std::optional<ModuleIdentity> IdentifyModule(std::uint16_t recordLength, std::uint16_t recordCount,
                                             const std::vector<std::uint8_t>& records);

}  // namespace quelbar
