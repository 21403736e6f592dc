// Shared by the renderers that write each entry as it is added.
#pragma once

#include <string>
#include <string_view>

#include "report/output_sink.h"
#include "report/scan_result.h"

namespace quelbar {

// The lines written for one entry reach the sink together, when the entry
// is complete: one write per entry, so a monitor never reads half a channel
// and a broken output loses nothing that was written before.
class LineRenderer : public Renderer {
 public:
  explicit LineRenderer(OutputSink& sink) : sink_(sink) {}
  void Flush() final;

 protected:
  // One line, ended by CR LF, handed to the sink with the rest of its entry.
  void WriteLine(std::string_view text);

 private:
  OutputSink& sink_;
  std::string pending_;
};

// The failure an entry reports to a reader of the document: a failure, or a
// finding's failure; none for a quiet one.
const Failure* ShownFailure(const Entry& entry);

}  // namespace quelbar
