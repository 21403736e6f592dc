#include "run/run_state.h"

#include "report/renderers.h"
#include "run/tracing.h"

namespace quelbar {

ScanResult& Run::Output() {
  if (!output_) StartOutput();
  return *output_;
}

void Run::StartOutput() {
  output_ = std::make_unique<ScanResult>(CheckMode() ? MakeCheckRenderer(host) : MakeDocumentRenderer(flavour, host));
}

void Run::Trace(std::string_view line) { quelbar::Trace(*this, line); }

std::int64_t Run::RemainingMs() {
  return startMs + std::int64_t{profile.DeadlineSeconds} * 1000 - host.MonotonicMs();
}

}  // namespace quelbar
