// The Json form: the run as one JSON object, for monitors that pick values
// by path (Zabbix's dependent items, Telegraf's json_v2 parser).
#pragma once

#include <memory>

#include "report/output_sink.h"
#include "report/scan_result.h"

namespace quelbar {

// Written once, at the end of the run, on one line ended by LF. The
// process's exit code stays 0, as for the result documents; the object
// carries the plugin form's verdict and exit code.
std::unique_ptr<Renderer> MakeJsonRenderer(OutputSink& sink);

}  // namespace quelbar
