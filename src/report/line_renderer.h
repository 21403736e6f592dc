// Shared by the renderers that write each entry as it is added.
#pragma once

#include <string>
#include <string_view>

#include "report/output_sink.h"
#include "report/scan_result.h"

namespace quelbar {

class LineRenderer : public Renderer {
 public:
  explicit LineRenderer(OutputSink& sink) : sink_(sink) {}

 protected:
  // One line, ended by CR LF, handed to the sink at once.
  void WriteLine(std::string_view text);

 private:
  OutputSink& sink_;
};

// The failure an entry reports to a reader of the document: a failure, or a
// finding's failure; none for a quiet one.
const Failure* ShownFailure(const Entry& entry);

}  // namespace quelbar
