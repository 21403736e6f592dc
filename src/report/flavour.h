// The form of a run's output, fixed by the installation before the first line.
#pragma once

#include <optional>
#include <string_view>

namespace quelbar {

// Xml: the PRTG EXE/XML document; Statistic and ConText: the line forms of
// script monitors; Nagios: a monitoring plugin's status line and exit code.
enum class OutputFlavour { Xml, Statistic, ConText, Nagios };

// "Xml" (also the empty text), "Statistic", "ConText" or "Nagios"; empty for any other text.
std::optional<OutputFlavour> FlavourNamed(std::string_view name);

}  // namespace quelbar
