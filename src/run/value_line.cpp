#include "run/value_line.h"

#include <algorithm>

#include "text/text.h"

namespace quelbar {

namespace {

constexpr std::size_t kMostFields = 6;

std::vector<std::string> SplitFields(std::string_view value) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = value.find(';', begin);
    fields.push_back(Trim(value.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin)));
    if (end == std::string_view::npos) return fields;
    begin = end + 1;
  }
}

// Empty fields stand for none.
bool ReadRange(const std::string& field, std::string_view which, std::optional<Range>& range, std::string& problem) {
  std::string why;
  range = ParseRange(field, why);
  if (why.empty()) return true;
  problem = std::string(which) + ": " + why;
  return false;
}

}  // namespace

std::optional<ValueSpec> ParseValueLine(std::string_view value, std::string& problem) {
  problem.clear();
  if (kValueLineKey.size() + value.size() > kValueLineLimit) {
    problem = "line is longer than " + std::to_string(kValueLineLimit) + " characters";
    return std::nullopt;
  }
  std::vector<std::string> fields = SplitFields(value);
  if (fields.size() > kMostFields) {
    problem = "more than six fields";
    return std::nullopt;
  }
  fields.resize(kMostFields);

  ValueSpec spec;
  spec.line = std::string(value);
  spec.addressText = fields[0];
  if (spec.addressText.empty()) {
    problem = "address is missing";
    return std::nullopt;
  }
  const std::optional<S7Address> address = ParseS7Address(spec.addressText, problem);
  if (!address) return std::nullopt;
  spec.address = *address;
  const std::optional<ValueType> type = TypeForAddress(spec.address, fields[1], problem);
  if (!type) return std::nullopt;
  spec.type = *type;
  spec.name = fields[2];
  if (spec.name.empty()) {
    problem = "channel name is missing";
    return std::nullopt;
  }
  spec.unit = fields[3];
  if (!ReadRange(fields[4], "warning range", spec.warning, problem)) return std::nullopt;
  if (!ReadRange(fields[5], "error range", spec.error, problem)) return std::nullopt;
  return spec;
}

ValueLines CollectValueLines(const std::vector<std::string>& values, const std::vector<std::string>& takenNames,
                             bool logo) {
  ValueLines lines;
  std::vector<std::string> names = takenNames;
  for (const std::string& value : values) {
    if (lines.specs.size() == kValueLinesUsed) {
      lines.problems.push_back({value, "more than " + std::to_string(kValueLinesUsed) + " value lines"});
      continue;
    }
    std::string problem;
    std::optional<ValueSpec> spec = ParseValueLine(value, problem);
    // Checked before the name, so that a line not used takes no name and no place.
    if (spec) {
      problem = FamilyProblem(spec->address, logo);
      if (!problem.empty()) spec.reset();
    }
    if (spec && std::find(names.begin(), names.end(), spec->name) != names.end()) {
      problem = "channel name \"" + spec->name + "\" is already used";
      spec.reset();
    }
    if (!spec) {
      lines.problems.push_back({value, problem});
      continue;
    }
    names.push_back(spec->name);
    lines.specs.push_back(std::move(*spec));
  }
  return lines;
}

std::string FamilyProblem(const S7Address& address, bool logo) {
  if (address.logoMemory && !logo) return "V memory is only on a LOGO!";
  return {};
}

}  // namespace quelbar
