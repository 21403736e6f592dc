// Texts in the monitoring-plugins output. Monitors take the output as UTF-8
// lines, start the performance data at the first "|" of a line, and split it
// into items at blanks and into label and value at "="; the readers of the
// items (Monitoring::Plugin, Icinga 2, the graphing add-ons) differ in what a
// quoted label may hold. These helpers keep any profile's texts inside what
// all of them read alike.
#pragma once

#include <string>
#include <string_view>

namespace quelbar {

// A text on one line of plugin output: in UTF-8 (report/utf8_repair.h), and
// line breaks and "|" as blanks.
std::string PluginLine(std::string_view text);

// A channel name as the label of a performance data item, in quotes: in UTF-8,
// line breaks as blanks, "'" as the typographic apostrophe U+2019 (no reader
// takes a quote inside a quoted label alike: Monitoring::Plugin cannot read
// one at all, Icinga 2 keeps a doubled one doubled), "=" as "_" (all readers
// end the label at an "="), and the second ":" of "::" as "_" (Icinga 2 takes
// "a::b" as the prefix "a" of every later label).
std::string PerfdataLabel(std::string_view name);

}  // namespace quelbar
