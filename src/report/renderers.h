// The renderers of the probe's output forms.
#pragma once

#include <memory>
#include <string_view>

#include "report/flavour.h"
#include "report/output_sink.h"
#include "report/scan_result.h"

namespace quelbar {

// The result document of a sensor run in the installation's form; the
// plugin form ends its lines in `pluginLineEnd` (see report/nagios.h).
std::unique_ptr<Renderer> MakeDocumentRenderer(OutputFlavour flavour, OutputSink& sink,
                                               std::string_view pluginLineEnd);

// The human-readable lines of a check run ("/Check"), whatever the form.
std::unique_ptr<Renderer> MakeCheckRenderer(OutputSink& sink);

}  // namespace quelbar
