/*
 * Turns a profile's value lines into definitions, or into problems that keep the line's text.
 * CollectValueLines hands each line to ParseValueLine, which splits it at the semicolons, checks
 * the fields and gives up at the first problem. What it returns must still suit the controller
 * family and bring a new channel name. Accepted names are remembered along the way, so of two
 * lines with the same name the earlier one wins.
 */
#include "run/value_line.h"

#include <algorithm>

#include "text/text.h"

namespace quelbar {

namespace {

constexpr std::size_t kMostFields = 6;

// The result has at least one field, even for empty text, and a semicolon at the end adds an empty
// one: "a;b;" gives "a", "b" and "".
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
  // The reason tells success, not the range: an empty field leaves the range empty too, but
  // without a reason.
  std::string why;
  range = ParseRange(field, why);
  if (why.empty()) return true;
  problem = std::string(which) + ": " + why;
  return false;
}

}  // namespace

std::optional<ValueDefinition> ParseValueLine(std::string_view value, std::string& problem, bool symbolic) {
  problem.clear();
  // The key takes 13 of the 255 characters, so 242 are left for the value.
  if (kValueLineKey.size() + value.size() > kValueLineLimit) {
    problem = "line is longer than " + std::to_string(kValueLineLimit) + " characters";
    return std::nullopt;
  }
  std::vector<std::string> fields = SplitFields(value);
  // Must come before the resize, which would drop further fields without a word.
  if (fields.size() > kMostFields) {
    problem = "more than six fields";
    return std::nullopt;
  }
  // Fills up left-out fields with empty strings, so that the indexes 1 to 5 below exist.
  fields.resize(kMostFields);

  ValueDefinition definition;
  definition.line = std::string(value);
  definition.addressText = fields[0];
  if (definition.addressText.empty()) {
    problem = "address is missing";
    return std::nullopt;
  }
  std::optional<ValueType> type;
  if (symbolic) {
    type = ParseValueType(fields[1]);
    if (!type) {
      problem = fields[1].empty() ? "type is missing" : "unknown type \"" + fields[1] + "\"";
      return std::nullopt;
    }
  } else {
    const std::optional<S7Address> address = ParseS7Address(definition.addressText, problem);
    if (!address) return std::nullopt;
    definition.address = *address;
    type = TypeForAddress(definition.address, fields[1], problem);
    if (!type) return std::nullopt;
  }
  definition.type = *type;
  definition.name = fields[2];
  if (definition.name.empty()) {
    problem = "channel name is missing";
    return std::nullopt;
  }
  definition.unit = fields[3];
  if (!ReadRange(fields[4], "warning range", definition.warning, problem)) return std::nullopt;
  if (!ReadRange(fields[5], "error range", definition.error, problem)) return std::nullopt;
  return definition;
}

ValueLines CollectValueLines(const std::vector<std::string>& values, const std::vector<std::string>& takenNames,
                             bool logo, bool symbolic) {
  ValueLines lines;
  std::vector<std::string> names = takenNames;
  for (const std::string& value : values) {
    // Counts accepted lines, not lines read: if 3 of the first 52 are bad, 49 are accepted and the
    // 53rd still fits.
    if (lines.definitions.size() == kValueLinesUsed) {
      lines.problems.push_back({value, "more than " + std::to_string(kValueLinesUsed) + " value lines"});
      continue;
    }
    std::string problem;
    std::optional<ValueDefinition> definition = ParseValueLine(value, problem, symbolic);
    // Checked before the name, so that a line not used takes no name and no place.
    if (definition) {
      problem = FamilyProblem(definition->address, logo);
      if (!problem.empty()) definition.reset();
    }
    // The comparison is exact, so "Level" and "level" are two names.
    if (definition && std::find(names.begin(), names.end(), definition->name) != names.end()) {
      problem = "channel name \"" + definition->name + "\" is already used";
      definition.reset();
    }
    if (!definition) {
      lines.problems.push_back({value, problem});
      continue;
    }
    // Copied before the move below, which takes the definition's strings away.
    names.push_back(definition->name);
    lines.definitions.push_back(std::move(*definition));
  }
  return lines;
}

std::string FamilyProblem(const S7Address& address, bool logo) {
  if (address.logoMemory && !logo) return "V memory is only on a LOGO!";
  return {};
}

}  // namespace quelbar
