// The monitoring-plugins form (Nagios, Icinga, Naemon, Checkmk, Sensu,
// Telegraf's nagios input): the verdict as the first line and the exit code.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "report/output_sink.h"
#include "report/scan_result.h"
#include "report/state.h"

namespace quelbar {

// Each line of its output ends in `lineEnd`: the host's own line end, since
// monitors on Linux split lines at LF alone and keep a CR as text.
std::unique_ptr<Renderer> MakeNagiosRenderer(OutputSink& sink, std::string_view lineEnd);

// "S7 <STATE> - <subject>: <summary>" without a line end, for a verdict given
// outside a run (an error that ends the process before its output).
std::string PluginStatusLine(State state, std::string_view subject, std::string_view summary);

}  // namespace quelbar
