// Where the probe's output goes: standard output of the process, or a string
// in a test.
#pragma once

#include <string_view>

namespace quelbar {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Writes bytes as they are; throws OutputError when they do not arrive.
  virtual void WriteStdout(std::string_view bytes) = 0;
};

}  // namespace quelbar
