// The form of a run's output, fixed by the installation before the first line.
#pragma once

#include <optional>
#include <string_view>

namespace quelbar {

// Xml: the PRTG EXE/XML document; Statistic and ConText: the line forms of
// script monitors; Nagios: a monitoring plugin's status line and exit code;
// Prometheus: the text exposition format of Prometheus's collectors; Json:
// one JSON object for monitors that pick values by path (Zabbix, Telegraf).
enum class OutputFlavour { Xml, Statistic, ConText, Nagios, Prometheus, Json };

// True for the forms that PRTG reads (Xml): PRTG takes at most 50 channels
// per sensor, and shows a sensor's failures only through a channel's limit
// or the closing text, never through a comment line.
bool ReadByPrtg(OutputFlavour flavour);
inline constexpr int kPrtgMostChannels = 50;

// True for the forms that keep PRTG's closing pause of one second; the others
// are read by monitors that time the program, and end as soon as they know.
bool ClosesWithPause(OutputFlavour flavour);

// "Xml" (also the empty text), "Statistic", "ConText", "Nagios", "Prometheus"
// or "Json"; empty for any other text.
std::optional<OutputFlavour> FlavourNamed(std::string_view name);

}  // namespace quelbar
