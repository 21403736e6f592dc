// Program and hardware-configuration changes: the CPU's version
// identifications are kept between scans in a file of the sensor's own (one
// per controller, for the owner alone, beside the Web API sessions), and a
// scan that finds them different counts a change, by the CPU's clock, for as
// long as the window lasts. The first scan only records them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelbar {

struct IdentificationChange {
  double when = 0;  // the controller's clock of the scan that saw it (date-time value)
  std::uint32_t was = 0;
  std::uint32_t now = 0;
};

struct KeptIdentifications {
  std::uint32_t hardware = 0;
  std::uint32_t program = 0;
  // The newest changes, oldest first, at most kKeptChanges of each.
  std::vector<IdentificationChange> hardwareChanges;
  std::vector<IdentificationChange> programChanges;
};

inline constexpr std::size_t kKeptChanges = 16;

struct ChangeJudgement {
  KeptIdentifications kept;  // what the next scan compares with
  bool first = false;        // nothing was kept: recorded, nothing counted
  int hardwareChanges = 0;   // changes within the window
  int programChanges = 0;
};

// Compares what the CPU says now with what was kept, at the controller's
// clock `clock`; counts the changes stamped within `windowSeconds` before it.
ChangeJudgement JudgeIdentifications(const std::optional<KeptIdentifications>& kept, std::uint32_t hardware,
                                     std::uint32_t program, double clock, std::int64_t windowSeconds);

// The file's text, and back; a text that is not one of ours gives nothing.
std::string KeptIdentificationsText(const KeptIdentifications& kept);
std::optional<KeptIdentifications> ParseKeptIdentifications(const std::string& text);

// The file of one controller in `folder` (S7 road: address, rack and slot).
std::string IdentificationsPath(const std::string& folder, const std::string& host, int rack, int slot);
// The file of one controller's CPU id on the Web API road (address and port).
std::string CpuIdPath(const std::string& folder, const std::string& host, int port);
// A CPU id as the 32 bits the file keeps (FNV-1a): another id gives other
// bits but for a chance of one in four billion.
std::uint32_t CpuIdBits(const std::string& cpuId);

}  // namespace quelbar
