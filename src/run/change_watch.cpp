/*
 * Compares a controller's hardware and program identifications with the kept ones and turns the
 * kept record into JSON text and back. JudgeIdentifications takes the parsed record, or none, and
 * returns an updated one with its counts; KeptIdentificationsText writes that record in the form
 * ParseKeptIdentifications reads. Nothing here opens a file: the path functions only build names,
 * and no state is held between calls.
 */
#include "run/change_watch.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "run/platform.h"

namespace quelbar {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// Notes a change of one identification, keeping the newest few.
void Note(std::vector<IdentificationChange>& changes, std::uint32_t was, std::uint32_t now, double clock) {
  // Entries stand in order of arrival, so trimming the front drops the oldest: a 17th change
  // leaves the 2nd to the 17th.
  changes.push_back({clock, was, now});
  if (changes.size() > kKeptChanges) changes.erase(changes.begin(), changes.end() - kKeptChanges);
}

int Within(const std::vector<IdentificationChange>& changes, double clock, std::int64_t windowSeconds) {
  // The clock counts in days, so the window is divided down to days: 86400 seconds become 1.0.
  const double earliest = clock - static_cast<double>(windowSeconds) / kSecondsPerDay;
  int count = 0;
  // Only the lower edge is tested: a change stamped later than the clock, as after the
  // controller's clock was set back, counts too.
  for (const IdentificationChange& change : changes) {
    // Compared to the millisecond, as the diagnostic entries are.
    if (std::llround((change.when - earliest) * kSecondsPerDay * 1000) >= 0) ++count;
  }
  return count;
}

nlohmann::json ChangesJson(const std::vector<IdentificationChange>& changes) {
  nlohmann::json list = nlohmann::json::array();
  for (const IdentificationChange& change : changes) list.push_back({change.when, change.was, change.now});
  return list;
}

// A missing list leaves the changes empty and is accepted; a single malformed item rejects the
// whole record.
bool ReadChanges(const nlohmann::json& object, const char* name, std::vector<IdentificationChange>& changes) {
  const auto list = object.find(name);
  if (list == object.end()) return true;
  if (!list->is_array()) return false;
  for (const nlohmann::json& item : *list) {
    // The size is tested before any item is indexed, and the numbers are compared as 64 bits
    // before they are narrowed: 4294967296 would otherwise be read as 0.
    if (!item.is_array() || item.size() != 3 || !item[0].is_number() || !item[1].is_number_unsigned() ||
        !item[2].is_number_unsigned() || item[1].get<std::uint64_t>() > 0xFFFFFFFFu ||
        item[2].get<std::uint64_t>() > 0xFFFFFFFFu || !std::isfinite(item[0].get<double>())) {
      return false;
    }
    changes.push_back({item[0].get<double>(), item[1].get<std::uint32_t>(), item[2].get<std::uint32_t>()});
  }
  if (changes.size() > kKeptChanges) changes.erase(changes.begin(), changes.end() - kKeptChanges);
  return true;
}

bool ReadIdentification(const nlohmann::json& object, const char* name, std::uint32_t& value) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() > 0xFFFFFFFFu) return false;
  value = found->get<std::uint32_t>();
  return true;
}

}  // namespace

ChangeJudgement JudgeIdentifications(const std::optional<KeptIdentifications>& kept, std::uint32_t hardware,
                                     std::uint32_t program, double clock, std::int64_t windowSeconds) {
  ChangeJudgement judgement;
  // With nothing to compare, the present values become the baseline and both counts stay 0.
  if (!kept) {
    judgement.first = true;
    judgement.kept.hardware = hardware;
    judgement.kept.program = program;
    return judgement;
  }
  judgement.kept = *kept;
  // Noted before the counting below, so a change seen now is in its own scan's count: kept program
  // 5 and now 7 adds {clock, 5, 7}. A later return to 5 is a second change.
  if (hardware != kept->hardware) Note(judgement.kept.hardwareChanges, kept->hardware, hardware, clock);
  if (program != kept->program) Note(judgement.kept.programChanges, kept->program, program, clock);
  judgement.kept.hardware = hardware;
  judgement.kept.program = program;
  judgement.hardwareChanges = Within(judgement.kept.hardwareChanges, clock, windowSeconds);
  judgement.programChanges = Within(judgement.kept.programChanges, clock, windowSeconds);
  return judgement;
}

std::string KeptIdentificationsText(const KeptIdentifications& kept) {
  nlohmann::json object = nlohmann::json::object();
  object["hardware"] = kept.hardware;
  object["program"] = kept.program;
  object["hardware_changes"] = ChangesJson(kept.hardwareChanges);
  object["program_changes"] = ChangesJson(kept.programChanges);
  return object.dump();
}

std::optional<KeptIdentifications> ParseKeptIdentifications(const std::string& text) {
  // With exceptions switched off, broken JSON yields a discarded value, which is no object and so
  // ends in nullopt.
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  KeptIdentifications kept;
  if (!ReadIdentification(object, "hardware", kept.hardware) || !ReadIdentification(object, "program", kept.program) ||
      !ReadChanges(object, "hardware_changes", kept.hardwareChanges) ||
      !ReadChanges(object, "program_changes", kept.programChanges)) {
    return std::nullopt;
  }
  return kept;
}

namespace {

// The address as it stands where it is plain, so that no name can climb out
// of the folder.
std::string KeptPath(const std::string& folder, const char* road, const std::string& host, const std::string& tail) {
  std::string name = road;
  for (const char c : host) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    name += plain ? c : '_';
  }
  return folder + kPathSeparator + name + tail;
}

}  // namespace

std::string IdentificationsPath(const std::string& folder, const std::string& host, int rack, int slot) {
  return KeptPath(folder, "s7-", host, "-" + std::to_string(rack) + "-" + std::to_string(slot) + ".ids");
}

std::string CpuIdPath(const std::string& folder, const std::string& host, int port) {
  return KeptPath(folder, "webapi-", host, "-" + std::to_string(port) + ".cpuid");
}

std::uint32_t CpuIdBits(const std::string& cpuId) {
  std::uint32_t hash = 2166136261u;
  // The bytes are taken unsigned, and the product wraps at 32 bits by design. Another order or
  // constant would make an unchanged id differ from its kept bits.
  for (const unsigned char c : cpuId) hash = (hash ^ c) * 16777619u;
  return hash;
}

}  // namespace quelbar
