/*
 * Keeps the served memory as a list of named byte arrays and fills it from the lines of a values
 * file. Areas have to be added before values are applied, because a line can only write to an area
 * that Find() returns. Problems come back as text, and the first one ends the work, with the lines
 * before it already applied.
 */
#include "memory_areas.h"

#include <charconv>
#include <sstream>

namespace plcsim {

namespace {

bool ParseDecimal(const std::string& text, unsigned long& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars takes neither blanks nor a sign for an unsigned value, and `stop == end` refuses a
  // rest, so "12x" and "-1" both fail.
  return !text.empty() && error == std::errc() && stop == end;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "PE", "PA", "MK", "TM", "CT" or "DB" followed by a number from 1 to 65535.
bool ParseArea(const std::string& word, std::string& name, std::uint16_t& number) {
  if (word == "PE" || word == "PA" || word == "MK" || word == "TM" || word == "CT") {
    name = word;
    number = 0;
    return true;
  }
  unsigned long value = 0;
  if (word.rfind("DB", 0) != 0 || !ParseDecimal(word.substr(2), value) || value < 1 || value > 65535) return false;
  name = "DB";
  number = static_cast<std::uint16_t>(value);
  return true;
}

// One line of a values file: empty when it is well-formed, or what is wrong.
std::string ApplyLine(MemoryAreas& areas, const std::string& line) {
  std::istringstream words(line);
  std::string areaWord;
  std::string offsetWord;
  if (!(words >> areaWord >> offsetWord)) return "expected <area> <byte offset> <hex bytes>";
  std::string name;
  std::uint16_t number = 0;
  if (!ParseArea(areaWord, name, number)) return "unknown area " + areaWord + " (PE, PA, MK, TM, CT or DBn)";
  unsigned long offset = 0;
  if (!ParseDecimal(offsetWord, offset)) return "the byte offset " + offsetWord + " is no decimal number";
  std::string hex;
  for (std::string part; words >> part;) hex += part;
  if (hex.empty() || hex.size() % 2 != 0) return "expected hex bytes, two digits each";
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return "expected hex bytes, two digits each";
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  // The whole line has been parsed by now, so a malformed one changes no byte.
  MemoryArea* area = areas.Find(name, number);
  if (area == nullptr) return areaWord + " is not served (see --areas and --db)";
  // Subtracting avoids an overflow that offset + size could have with a huge offset; the first
  // test keeps the subtraction from wrapping. With 16 bytes, offset 14 and 4 new bytes, 4 > 2 is
  // refused.
  if (offset > area->bytes.size() || bytes.size() > area->bytes.size() - offset) {
    return "bytes beyond the " + std::to_string(area->bytes.size()) + " bytes of " + areaWord;
  }
  std::copy(bytes.begin(), bytes.end(), area->bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return {};
}

}  // namespace

std::string MemoryAreas::Add(const std::string& name, std::uint16_t number, std::size_t size) {
  if (Find(name, number) != nullptr) return name + (number > 0 ? std::to_string(number) : "") + " given twice";
  // Appending to a deque leaves the existing elements in place, so pointers from Find() and to an
  // area's bytes stay valid.
  areas_.push_back({name, number, std::vector<std::uint8_t>(size, 0)});
  return {};
}

MemoryArea* MemoryAreas::Find(const std::string& name, std::uint16_t number) {
  for (MemoryArea& area : areas_) {
    if (area.name == name && area.number == number) return &area;
  }
  return nullptr;
}

std::string MemoryAreas::ApplyValues(const std::string& text) {
  std::istringstream lines(text);
  int lineNumber = 0;
  for (std::string line; std::getline(lines, line);) {
    // Skipped lines count too, so the number matches what an editor shows.
    ++lineNumber;
    // getline leaves the carriage return of a file with Windows line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (std::string problem = ApplyLine(*this, line); !problem.empty()) {
      return "line " + std::to_string(lineNumber) + ": " + problem;
    }
  }
  return {};
}

}  // namespace plcsim
