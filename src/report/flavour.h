// The form of a run's output, fixed by the installation before the first line.
#pragma once

#include <optional>
#include <string_view>

namespace quelbar {

enum class OutputFlavour { Xml, Statistic, ConText };

// "Xml" (also the empty text), "Statistic" or "ConText"; empty for any other text.
std::optional<OutputFlavour> FlavourNamed(std::string_view name);

}  // namespace quelbar
