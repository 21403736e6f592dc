/*
 * Formats a step's outcome for the derived class's Trace.
 */
#include "plc/request_context.h"

#include <string>

namespace quelbar {

void RequestContext::TraceStep(std::string_view name, std::string_view failure) {
  // A failure passed with empty text is traced as OK.
  std::string line = failure.empty() ? "SPS " : "SPx ";
  line.append(name);
  if (failure.empty()) {
    line.append(": OK");
  } else {
    line.append(" --> ").append(failure);
  }
  Trace(line);
}

}  // namespace quelbar
