/*
 * Turns a configured name into a flavour and groups the flavours by how their output is consumed,
 * with plain comparisons and no state.
 */
#include "report/flavour.h"

namespace quelbar {

std::optional<OutputFlavour> FlavourNamed(std::string_view name) {
  // Names match exactly, including case: "xml" gives nullopt, whereas an empty name selects Xml.
  if (name.empty() || name == "Xml") return OutputFlavour::Xml;
  if (name == "Statistic") return OutputFlavour::Statistic;
  if (name == "ConText") return OutputFlavour::ConText;
  if (name == "Nagios") return OutputFlavour::Nagios;
  if (name == "Prometheus") return OutputFlavour::Prometheus;
  if (name == "Json") return OutputFlavour::Json;
  return std::nullopt;
}

bool ReadByPrtg(OutputFlavour flavour) { return flavour == OutputFlavour::Xml; }

bool ClosesWithPause(OutputFlavour flavour) {
  return flavour == OutputFlavour::Xml || flavour == OutputFlavour::Statistic || flavour == OutputFlavour::ConText;
}

}  // namespace quelbar
