// The three line-wise forms of the result document: the PRTG EXE/XML document
// (Xml) and the line forms of other monitors (Statistic, ConText). Each entry
// is written as it is added: a failure line stands where the failure happened,
// between the channels before and after it.
#include <vector>

#include "report/json.h"
#include "report/line_renderer.h"
#include "report/nagios.h"
#include "report/prometheus.h"
#include "report/range.h"
#include "report/renderers.h"
#include "report/xml_text.h"
#include "text/number_text.h"
#include "text/text.h"

namespace quelbar {

// Only collects the line in pending_. Nothing reaches the sink until Flush is called, so Render
// has to be followed by a Flush for its lines to appear.
void LineRenderer::WriteLine(std::string_view text) { pending_.append(text).append("\r\n"); }

void LineRenderer::Flush() {
  if (pending_.empty()) return;
  std::string lines;
  // Emptied before the write: if WriteStdout throws, pending_ no longer holds these lines, and a
  // later Flush does not send them a second time.
  lines.swap(pending_);
  sink_.WriteStdout(lines);
}

// The pointer refers to the failure held by the entry, so use it only while that entry lives. Null
// covers both a quiet failure and an entry without one, such as a finding that went well.
const Failure* ShownFailure(const Entry& entry) {
  const Failure* failure = nullptr;
  if (entry.kind == Entry::Kind::Failure) failure = &entry.failure;
  if (entry.kind == Entry::Kind::Finding && entry.finding.failure) failure = &*entry.finding.failure;
  return failure && !failure->quiet ? failure : nullptr;
}

namespace {

// Begin opens the root element, and either End or Fatal closes it. Texts pass through EscapeXml,
// except those of Line entries and the channel's formatted value.
class XmlRenderer : public LineRenderer {
 public:
  using LineRenderer::LineRenderer;

 private:
  // PRTG's limits, where they can express the channel's ranges. PRTG takes
  // them when it creates the channel.
  void WriteLimits(const Channel& channel) {
    // Gathered before anything is written, because LimitMode has to be left out when neither range
    // yields a limit.
    std::vector<PrtgLimit> limits;
    std::string warningMessage;
    std::string errorMessage;
    if (channel.warning) {
      // The message is taken over only together with its limits. A range that PrtgLimits cannot
      // express drops both, so no message appears for a limit PRTG does not have.
      if (const auto expressed = PrtgLimits(*channel.warning, LimitLevel::kWarning)) {
        limits.insert(limits.end(), expressed->begin(), expressed->end());
        warningMessage = channel.warningMessage;
      }
    }
    if (channel.error) {
      if (const auto expressed = PrtgLimits(*channel.error, LimitLevel::kError)) {
        limits.insert(limits.end(), expressed->begin(), expressed->end());
        errorMessage = channel.errorMessage;
      }
    }
    if (limits.empty()) return;
    // Switches limit checking on for the channel; PRTG ignores the limit values without it.
    WriteLine("<LimitMode>1</LimitMode>");
    for (const PrtgLimit& limit : limits) {
      const std::string tag(limit.tag);
      // The tag name comes from the limit itself, so one loop serves warning and error limits. A
      // value without a decimal text is written as 0.
      WriteLine("<" + tag + ">" + DoubleText(limit.value).value_or("0") + "</" + tag + ">");
    }
    if (!warningMessage.empty()) WriteLine("<LimitWarningMsg>" + EscapeXml(warningMessage) + "</LimitWarningMsg>");
    if (!errorMessage.empty()) WriteLine("<LimitErrorMsg>" + EscapeXml(errorMessage) + "</LimitErrorMsg>");
  }

 public:

  void Render(const Entry& entry) override {
    switch (entry.kind) {
      case Entry::Kind::Begin:
        WriteLine("");
        WriteLine("<Prtg>");
        break;
      case Entry::Kind::Channel: {
        const Channel& channel = entry.channel;
        WriteLine("");
        // The Result element stays open across the following lines and is closed on the Value
        // line, so whatever belongs to the channel must be written between the two.
        WriteLine("<Result><Channel>" + EscapeXml(channel.name) + "</Channel>");
        if (channel.seconds) {
          WriteLine("<Unit>TimeSeconds</Unit>");
        } else {
          WriteLine("<Unit>Custom</Unit>");
          WriteLine("<CustomUnit>" + EscapeXml(channel.unit) + "</CustomUnit>");
        }
        if (channel.isFloat) WriteLine("<Float>1</Float>");
        if (!channel.lookup.empty()) WriteLine("<ValueLookup>" + EscapeXml(channel.lookup) + "</ValueLookup>");
        WriteLimits(channel);
        WriteLine("<Value>" + channel.ValueText() + "</Value></Result>");
        break;
      }
      case Entry::Kind::Failure:
      case Entry::Kind::Finding:
        // Stands between the Result elements as character data of the root, not as an XML comment,
        // so it still needs escaping to keep the document well-formed.
        if (const Failure* failure = ShownFailure(entry)) WriteLine("# Error: " + EscapeXml(Trim(failure->text)));
        break;
      case Entry::Kind::Note:
        WriteLine("# Note: " + EscapeXml(Trim(entry.text)));
        break;
      case Entry::Kind::Line:
        // Passed through unescaped, so the entry can carry markup of its own; a literal "&" or "<"
        // must already be escaped in it.
        WriteLine(entry.text);
        break;
      case Entry::Kind::ClosingText:
        WriteLine("");
        // EscapeXml runs last, so that it covers whatever PrtgText returns.
        WriteLine("<Text>" + EscapeXml(PrtgText(Trim(entry.text))) + "</Text>");
        break;
      case Entry::Kind::End:
        WriteLine("");
        WriteLine("</Prtg>");
        WriteLine("");
        break;
      case Entry::Kind::Fatal:
        // Puts the sensor into its error state with the text as message. This case closes the root
        // itself; an End entry after it would write a second closing tag.
        WriteLine("<Error>1</Error>");
        WriteLine("<Text>" + EscapeXml(PrtgText(Trim(entry.text))) + "</Text>");
        WriteLine("");
        WriteLine("</Prtg>");
        break;
      case Entry::Kind::Hint:
      // Nothing is added to pending_, so the Flush for such an entry returns without a write.
      case Entry::Kind::Connected:
        break;
    }
  }
};

// What Statistic and ConText share: all but the channel lines.
class PlainLinesRenderer : public LineRenderer {
 public:
  using LineRenderer::LineRenderer;

  // Texts go out unescaped, since these forms are not XML. Comment-like entries get a "# " prefix,
  // while a Line entry is written exactly as given.
  void Render(const Entry& entry) override {
    switch (entry.kind) {
      case Entry::Kind::Begin:
        break;
      case Entry::Kind::Channel:
        RenderChannel(entry.channel);
        break;
      case Entry::Kind::Failure:
      case Entry::Kind::Finding:
        if (const Failure* failure = ShownFailure(entry)) WriteLine("# Error: " + Trim(failure->text));
        break;
      case Entry::Kind::Note:
        WriteLine("# Note: " + Trim(entry.text));
        break;
      case Entry::Kind::Line:
        WriteLine(entry.text);
        break;
      case Entry::Kind::ClosingText:
        WriteLine("# " + Trim(entry.text));
        break;
      case Entry::Kind::End:
        WriteLine("");
        break;
      case Entry::Kind::Fatal:
        WriteLine("# Error: " + Trim(entry.text));
        break;
      case Entry::Kind::Hint:
      case Entry::Kind::Connected:
        break;
    }
  }

 protected:
  // Called once for each channel entry, and writes through WriteLine so that the channel's lines
  // leave in one Flush.
  virtual void RenderChannel(const Channel& channel) = 0;
};

class StatisticRenderer : public PlainLinesRenderer {
 public:
  using PlainLinesRenderer::PlainLinesRenderer;

 private:
  void RenderChannel(const Channel& channel) override {
    // The same key in both lines ties the description to its value. With key K, name Cycle, unit
    // ms and value 12, they read "Message.K: Cycle (ms)" and "Statistic.K: 12".
    const std::string key = ChannelKey(channel.name);
    WriteLine("Message." + key + ": " + channel.name + " (" + channel.unit + ")");
    WriteLine("Statistic." + key + ": " + channel.ValueText());
    WriteLine("");
  }
};

// Puts key, value and description on a single line: key K, name Cycle, unit ms and value 12 give
// "ConText.K 12, <Cycle (ms)>".
class ConTextRenderer : public PlainLinesRenderer {
 public:
  using PlainLinesRenderer::PlainLinesRenderer;

 private:
  void RenderChannel(const Channel& channel) override {
    WriteLine("ConText." + ChannelKey(channel.name) + " " + channel.ValueText() + ", <" + channel.name + " (" +
              channel.unit + ")>");
  }
};

}  // namespace

// The line renderers keep a reference to the sink, so it must outlive them. Only the Nagios form
// uses pluginLineEnd; the line forms here end their lines in CR LF regardless.
std::unique_ptr<Renderer> MakeDocumentRenderer(OutputFlavour flavour, OutputSink& sink,
                                               std::string_view pluginLineEnd) {
  switch (flavour) {
    case OutputFlavour::Statistic: return std::make_unique<StatisticRenderer>(sink);
    case OutputFlavour::ConText: return std::make_unique<ConTextRenderer>(sink);
    case OutputFlavour::Nagios: return MakeNagiosRenderer(sink, pluginLineEnd);
    case OutputFlavour::Prometheus: return MakePrometheusRenderer(sink);
    case OutputFlavour::Json: return MakeJsonRenderer(sink);
    case OutputFlavour::Xml: break;
  }
  // Reached by Xml through its break, so the function returns a renderer on this path too.
  return std::make_unique<XmlRenderer>(sink);
}

}  // namespace quelbar
