// The monitoring-plugins form: one status line with the run's verdict and
// every channel as performance data, then what failed, one item a line; the
// verdict is also the exit code. Written once, at the end of the run, since
// the verdict depends on all of it.
#include <string>
#include <vector>

#include "report/nagios.h"
#include "report/plugin_text.h"
#include "report/range.h"
#include "text/number_text.h"
#include "text/text.h"

namespace quelbar {

namespace {

// What makes a run worse than OK, in the order the run met it.
struct Problem {
  State state;
  std::string text;
};

// A crossed range in words: the channel's own message with the value, or the
// value with the range it crossed.
std::string Crossed(const Channel&, const std::string& shown, const std::string& message, const std::string& range) {
  return message.empty() ? shown + " (" + range + ")" : message + " (" + shown + ")";
}

std::vector<Problem> Problems(const ScanResult& result) {
  std::vector<Problem> problems;
  for (const Entry& entry : result.Entries()) {
    switch (entry.kind) {
      case Entry::Kind::Failure:
        problems.push_back({entry.failure.state, Trim(entry.failure.text)});
        break;
      case Entry::Kind::Finding:
        if (entry.finding.failure) problems.push_back({entry.finding.failure->state, Trim(entry.finding.failure->text)});
        break;
      case Entry::Kind::Fatal:
        problems.push_back({State::Critical, Trim(entry.text)});
        break;
      case Entry::Kind::Hint:
        // A set-up mistake warns; it cannot lift a run that never reached
        // the controller above UNKNOWN.
        problems.push_back({result.Has(Entry::Kind::Connected) ? State::Warning : State::Unknown, Trim(entry.text)});
        break;
      case Entry::Kind::Channel: {
        const Channel& channel = entry.channel;
        // The failures are judged themselves; their count adds nothing to the verdict.
        if (channel.role == ChannelRole::Failures) break;
        const double value = channel.Number();
        const std::string shown = channel.name + " is " + channel.ValueText() +
                                  (channel.kind == ChannelKind::Timing ? " ms" : "");
        if (channel.error && Alerts(*channel.error, value)) {
          problems.push_back({State::Critical, Crossed(channel, shown, channel.errorMessage,
                                                       "critical " + channel.error->text)});
        } else if (channel.warning && Alerts(*channel.warning, value)) {
          problems.push_back({State::Warning, Crossed(channel, shown, channel.warningMessage,
                                                      "warning " + channel.warning->text)});
        }
        break;
      }
      default:
        break;
    }
  }
  // OK needs a controller that was reached and a run that looked at all it was asked for.
  if (problems.empty() && (!result.Has(Entry::Kind::Connected) || !result.Has(Entry::Kind::End))) {
    problems.push_back({State::Unknown, "the run ended before the controller was judged"});
  }
  return problems;
}

std::string Perfdata(const std::vector<Channel>& channels) {
  std::string perfdata;
  for (const Channel& channel : channels) {
    std::string item = PerfdataLabel(channel.name) + "=" + channel.ValueText();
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

class NagiosRenderer : public Renderer {
 public:
  NagiosRenderer(OutputSink& sink, std::string_view lineEnd) : sink_(sink), lineEnd_(lineEnd) {}

  void Render(const Entry&) override {}

  void Finish(const ScanResult& result) override {
    const std::vector<Problem> problems = Problems(result);
    state_ = State::Ok;
    for (const Problem& problem : problems) state_ = Worse(state_, problem.state);

    // The first line names the problem that decided the state; the others follow.
    std::vector<Problem> ordered;
    for (const Problem& problem : problems) {
      if (problem.state == state_) ordered.push_back(problem);
    }
    for (const Problem& problem : problems) {
      if (problem.state != state_) ordered.push_back(problem);
    }
    std::string summary;
    if (problems.empty()) {
      summary = "System Informations / Responses";
      for (const Channel& channel : result.Channels()) {
        if (channel.role == ChannelRole::ResponseTotal) summary = "response time " + channel.ValueText() + " ms";
      }
    } else {
      summary = ordered.front().text;
      if (ordered.size() > 1) summary += " (and " + std::to_string(ordered.size() - 1) + " more)";
    }
    std::string out = PluginStatusLine(state_, Trim(result.Subject()), summary);
    const std::string perfdata = Perfdata(result.Channels());
    if (!perfdata.empty()) out += " | " + perfdata;
    out += lineEnd_;
    for (std::size_t i = 1; i < ordered.size(); ++i) out += PluginLine(ordered[i].text) + lineEnd_;
    sink_.WriteStdout(out);
  }

  int ExitCode(const ScanResult&) const override { return static_cast<int>(state_); }

 private:
  OutputSink& sink_;
  std::string lineEnd_;
  State state_ = State::Ok;
};

}  // namespace

std::unique_ptr<Renderer> MakeNagiosRenderer(OutputSink& sink, std::string_view lineEnd) {
  return std::make_unique<NagiosRenderer>(sink, lineEnd);
}

std::string PluginStatusLine(State state, std::string_view subject, std::string_view summary) {
  return "S7 " + std::string(StateName(state)) + " - " + PluginLine(subject) + ": " + PluginLine(summary);
}

}  // namespace quelbar
