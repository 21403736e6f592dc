// The memory that the simulated controller serves to area reads: inputs (PE),
// outputs (PA), flags (MK), timers (TM), counters (CT) and data blocks (DBn),
// and a values file that sets their contents.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace plcsim {

struct MemoryArea {
  std::string name;         // "PE", "PA", "MK", "TM", "CT" or "DB"
  std::uint16_t number = 0;  // of a data block; 0 otherwise
  std::vector<std::uint8_t> bytes;
};

class MemoryAreas {
 public:
  // Adds an area of `size` zero bytes; an empty text, or why not.
  std::string Add(const std::string& name, std::uint16_t number, std::size_t size);
  MemoryArea* Find(const std::string& name, std::uint16_t number);
  // Sets contents from the text of a values file; an empty text, or
  // "line N: " and what is wrong with it.
  std::string ApplyValues(const std::string& text);
  // The areas; their bytes stay where they are for the life of the object.
  std::deque<MemoryArea>& areas() { return areas_; }

 private:
  std::deque<MemoryArea> areas_;
};

}  // namespace plcsim
