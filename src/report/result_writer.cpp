/*
 * Writes the result document line by line through the run, as XML or as one of two line forms,
 * chosen by the run's flavour. The caller keeps the order: header, channels and failures, closing
 * text, footer. A fatal error takes the place of the closing text and footer, because it closes
 * the XML document itself. Texts are escaped for XML only.
 */
#include "report/result_writer.h"

#include "plc/connection.h"
#include "report/trace_log.h"
#include "run/run.h"
#include "text/text.h"

namespace quelbar {

namespace {

bool IsXml(const Run& run) { return run.flavour == OutputFlavour::Xml; }

}  // namespace

std::string ChannelKey(std::string_view name) {
  std::string key(name);
  // Handles one kind of character after the other; the inner search ends because "_" is not in the
  // list. "Tank (A)" becomes "Tank__A_".
  for (char replaced : std::string_view(" /\\[]*():")) {
    for (std::size_t p = key.find(replaced); p != std::string::npos; p = key.find(replaced)) {
      // The tail is cut only where a character is replaced, so a long name without such characters
      // keeps its full length.
      key = key.substr(0, p) + "_" + key.substr(p + 1, kCopyLimit);
    }
  }
  return key;
}

std::string EscapeXml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Looks at each source character once, so the "&" of an added entity is not escaped again: "a<b"
  // becomes "a&lt;b".
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

void WriteHeader(Run& run) {
  if (!IsXml(run)) return;
  run.WriteLine("");
  run.WriteLine("<Prtg>");
}

void WriteChannel(Run& run, std::string_view name, std::string_view value, std::string_view unit) {
  const std::string nameText(name);
  const std::string valueText(value);
  const std::string unitText(unit);
  switch (run.flavour) {
    case OutputFlavour::Xml:
      run.WriteLine("");
      run.WriteLine("<Result><Channel>" + EscapeXml(name) + "</Channel>");
      run.WriteLine("<Unit>Custom</Unit>");
      run.WriteLine("<CustomUnit>" + EscapeXml(unit) + "</CustomUnit>");
      run.WriteLine("<Value>" + EscapeXml(value) + "</Value></Result>");
      break;
    case OutputFlavour::Statistic: {
      // The same key goes into both lines and ties the value to its message.
      const std::string key = ChannelKey(name);
      run.WriteLine("Message." + key + ": " + nameText + " (" + unitText + ")");
      run.WriteLine("Statistic." + key + ": " + valueText);
      run.WriteLine("");
      break;
    }
    case OutputFlavour::ConText:
      run.WriteLine("ConText." + ChannelKey(name) + " " + valueText + ", <" + nameText + " (" + unitText + ")>");
      break;
  }
}

void WriteClosingText(Run& run, std::string_view text) {
  if (IsXml(run)) {
    run.WriteLine("");
    run.WriteLine("<Text>" + EscapeXml(Trim(text)) + "</Text>");
  } else {
    run.WriteLine("# " + Trim(text));
  }
}

void WriteFooter(Run& run) {
  run.WriteLine("");
  if (!IsXml(run)) return;
  run.WriteLine("</Prtg>");
  run.WriteLine("");
}

void ReportFailure(Run& run, std::string_view text) {
  run.errorFlag = true;
  const std::string trimmed = Trim(text);
  // In the Xml flavour this line stands inside the open document, so a "<" in the text has to be
  // escaped here too.
  run.WriteLine("# Error: " + (IsXml(run) ? EscapeXml(trimmed) : trimmed));
}

void ReportFatal(Run& run, std::string_view text) {
  run.errorFlag = true;
  // Must come before AbandonConnection, which closes the trace.
  Trace(run, "SPS " + std::string(text));
  const std::string trimmed = Trim(text);
  if (IsXml(run)) {
    run.WriteLine("<Error>1</Error>");
    run.WriteLine("<Text>" + EscapeXml(trimmed) + "</Text>");
    run.WriteLine("");
    // Closes the root element, so a WriteFooter after this would write a second end tag.
    run.WriteLine("</Prtg>");
  } else {
    run.WriteLine("# Error: " + trimmed);
  }
  AbandonConnection(run);
}

}  // namespace quelbar
