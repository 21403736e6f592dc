// The Prometheus text exposition format (version 0.0.4), as node_exporter's
// textfile collector and Telegraf's prometheus parser read it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "report/output_sink.h"
#include "report/scan_result.h"

namespace quelbar {

// Written once, at the end of the run: the verdict, the failure count and
// every channel as gauges labelled with the controller and the channel. The
// process's exit code stays 0, as for the result documents.
std::unique_ptr<Renderer> MakePrometheusRenderer(OutputSink& sink);

// A text as a label value between double quotes: in UTF-8
// (report/utf8_repair.h), with "\", '"' and line feed escaped.
std::string PrometheusLabelValue(std::string_view text);

}  // namespace quelbar
