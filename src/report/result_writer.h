// The result document on standard output, in the run's flavour: the PRTG
// EXE/XML document (Xml) or one of the two line forms (Statistic, ConText).
#pragma once

#include <string>
#include <string_view>

namespace quelbar {

struct Run;

void WriteHeader(Run& run);
void WriteChannel(Run& run, std::string_view name, std::string_view value, std::string_view unit);
void WriteClosingText(Run& run, std::string_view text);
void WriteFooter(Run& run);
// Adds "# Error: " + the trimmed text to the open document and raises the ErrorFlag.
void ReportFailure(Run& run, std::string_view text);
// Closes the document with an error, disconnects and releases the client and
// closes the trace. The caller must end the run right after it.
void ReportFatal(Run& run, std::string_view text);

// The key of a channel in the line forms: each of " /\[]*():" becomes "_",
// and each replacement keeps at most 99 characters behind the replaced one.
std::string ChannelKey(std::string_view name);

// A text as it can stand in the Xml document, so that no text breaks it: "&",
// "<" and ">" as entities, other control characters than tab, line feed and
// carriage return as "?", and bytes that are no UTF-8 character as character
// references to the Latin-1 character of their value.
std::string EscapeXml(std::string_view text);

}  // namespace quelbar
