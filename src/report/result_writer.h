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

// "&", "<" and ">" as entities, so that no text can break the Xml document.
std::string EscapeXml(std::string_view text);

}  // namespace quelbar
