// The monitoring-plugins form: one status line with the run's verdict and
// every channel as performance data, then what failed, one item a line; the
// verdict is also the exit code. Written once, at the end of the run, since
// the verdict depends on all of it.
#include <string>
#include <vector>

#include "report/nagios.h"
#include "report/range.h"
#include "text/number_text.h"
#include "text/text.h"

namespace quelbar {

namespace {

constexpr const char* kStateNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// What makes a run worse than OK, in the order the run met it.
struct Finding {
  PluginState state;
  std::string text;
};

PluginState Worse(PluginState a, PluginState b) {
  // UNKNOWN is no measure of the controller: any WARNING or CRITICAL found
  // says more than a set-up that could not be judged.
  const auto rank = [](PluginState s) {
    switch (s) {
      case PluginState::Ok: return 0;
      case PluginState::Unknown: return 1;
      case PluginState::Warning: return 2;
      case PluginState::Critical: return 3;
    }
    return 0;
  };
  return rank(a) >= rank(b) ? a : b;
}

PluginState StateOf(Severity severity) {
  switch (severity) {
    case Severity::Warning: return PluginState::Warning;
    case Severity::Critical: return PluginState::Critical;
    case Severity::Unknown: return PluginState::Unknown;
  }
  return PluginState::Unknown;
}

// A crossed range in words: the channel's own message with the value, or the
// value with the range it crossed.
std::string Crossed(const Channel&, const std::string& shown, const std::string& message, const std::string& range) {
  return message.empty() ? shown + " (" + range + ")" : message + " (" + shown + ")";
}

std::vector<Finding> Findings(const ScanResult& result) {
  std::vector<Finding> findings;
  for (const Entry& entry : result.Entries()) {
    switch (entry.kind) {
      case Entry::Kind::Failure:
        findings.push_back({StateOf(entry.failure.severity), Trim(entry.failure.text)});
        break;
      case Entry::Kind::Fatal:
        findings.push_back({PluginState::Critical, Trim(entry.text)});
        break;
      case Entry::Kind::Channel: {
        const Channel& channel = entry.channel;
        const double value = channel.Number();
        const std::string shown = channel.name + " is " + channel.ValueText() +
                                  (channel.kind == ChannelKind::Timing ? " ms" : "");
        if (channel.error && Alerts(*channel.error, value)) {
          findings.push_back({PluginState::Critical, Crossed(channel, shown, channel.errorMessage,
                                                             "critical " + channel.error->text)});
        } else if (channel.warning && Alerts(*channel.warning, value)) {
          findings.push_back({PluginState::Warning, Crossed(channel, shown, channel.warningMessage,
                                                            "warning " + channel.warning->text)});
        }
        break;
      }
      default:
        break;
    }
  }
  return findings;
}

// A label as the performance data needs it: quoted, a quote doubled, no "=".
std::string Label(const std::string& name) {
  std::string label = "'";
  for (char c : name) {
    if (c == '\'') {
      label += "''";
    } else if (c == '=') {
      label += '_';
    } else {
      label += c;
    }
  }
  return label + "'";
}

std::string PerfValue(const Channel& channel) {
  if (!channel.isFloat) return std::to_string(channel.integer);
  return FloatText(channel.real).value_or("U");
}

std::string Perfdata(const std::vector<Channel>& channels) {
  std::string perfdata;
  for (const Channel& channel : channels) {
    std::string item = Label(channel.name) + "=" + PerfValue(channel);
    if (channel.kind == ChannelKind::Timing) {
      item += "ms";
    } else if (channel.unit == "%") {
      item += "%";
    }
    const std::string warn = channel.warning ? PerfdataText(*channel.warning) : "";
    const std::string crit = channel.error ? PerfdataText(*channel.error) : "";
    if (!warn.empty() || !crit.empty()) item += ";" + warn + (crit.empty() ? "" : ";" + crit);
    if (!perfdata.empty()) perfdata += ' ';
    perfdata += item;
  }
  return perfdata;
}

// One line of plugin output: no line breaks inside, and no "|", which would
// start the performance data.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == '|') c = ' ';
  }
  return text;
}

class NagiosRenderer : public Renderer {
 public:
  explicit NagiosRenderer(OutputSink& sink) : sink_(sink) {}

  void Render(const Entry&) override {}

  void Finish(const ScanResult& result) override {
    const std::vector<Finding> findings = Findings(result);
    state_ = PluginState::Ok;
    for (const Finding& finding : findings) state_ = Worse(state_, finding.state);

    // The first line names the finding that decided the state; the others follow.
    std::vector<Finding> ordered;
    for (const Finding& finding : findings) {
      if (finding.state == state_) ordered.push_back(finding);
    }
    for (const Finding& finding : findings) {
      if (finding.state != state_) ordered.push_back(finding);
    }
    std::string summary;
    if (findings.empty()) {
      summary = "System Informations / Responses";
      for (const Channel& channel : result.Channels()) {
        if (channel.name == "Pdu Response-Time") summary = "response time " + channel.ValueText() + " ms";
      }
    } else {
      summary = ordered.front().text;
      if (ordered.size() > 1) summary += " (and " + std::to_string(ordered.size() - 1) + " more)";
    }
    std::string out = PluginStatusLine(state_, Trim(result.Subject()), summary);
    const std::string perfdata = Perfdata(result.Channels());
    if (!perfdata.empty()) out += " | " + perfdata;
    out += "\r\n";
    for (std::size_t i = 1; i < ordered.size(); ++i) out += OneLine(ordered[i].text) + "\r\n";
    sink_.WriteStdout(out);
  }

  int ExitCode(const ScanResult&) const override { return static_cast<int>(state_); }

 private:
  OutputSink& sink_;
  PluginState state_ = PluginState::Ok;
};

}  // namespace

std::unique_ptr<Renderer> MakeNagiosRenderer(OutputSink& sink) { return std::make_unique<NagiosRenderer>(sink); }

std::string PluginStatusLine(PluginState state, std::string_view subject, std::string_view summary) {
  return "S7 " + std::string(kStateNames[static_cast<int>(state)]) + " - " + OneLine(std::string(subject)) + ": " +
         OneLine(std::string(summary));
}

}  // namespace quelbar
