// The firmware version a CPU runs, from its module identification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quelbar {

// The version of the basic firmware from the records of SZL 0x0011 as
// Cli_ReadSZL returns them: `recordCount` records of `recordLength` bytes
// each, big-endian, of which the first `size` bytes of `data` are present.
// A record is the index word, the 20-character order number, the module type
// word and the two version words; the basic-firmware record (index 0x0007)
// carries 'V' and the three numbers of the version ("V3.2.7" gives "3.2.7").
// Empty when no complete record has that index.
std::optional<std::string> FirmwareVersionFromSzl0011(const std::uint8_t* data, std::size_t size, int recordLength,
                                                      int recordCount);

}  // namespace quelbar
