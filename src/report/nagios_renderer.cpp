// The monitoring-plugins form: one status line with the run's verdict and
// every channel as performance data, then what failed, one item a line; the
// verdict is also the exit code. Written once, at the end of the run, since
// the verdict depends on all of it.
#include <string>
#include <vector>

#include "report/nagios.h"
#include "report/plugin_text.h"
#include "report/range.h"
#include "report/verdict.h"
#include "text/number_text.h"
#include "text/text.h"

namespace quelbar {

namespace {

std::string Perfdata(const std::vector<Channel>& channels) {
  std::string perfdata;
  for (const Channel& channel : channels) {
    std::string item = PerfdataLabel(channel.name) + "=" + channel.ValueText();
    if (channel.kind == ChannelKind::Timing) {
      item += "ms";
    } else if (channel.unit == "%") {
      item += "%";
    } else if (channel.seconds) {
      item += "s";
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
    // The first line names the problem that decided the state; the others follow.
    const Verdict verdict = JudgeRun(result);
    std::string out = PluginStatusLine(verdict.state, Trim(result.Subject()), verdict.summary);
    const std::string perfdata = Perfdata(result.Channels());
    if (!perfdata.empty()) out += " | " + perfdata;
    out += lineEnd_;
    for (std::size_t i = 1; i < verdict.problems.size(); ++i) out += PluginLine(verdict.problems[i].text) + lineEnd_;
    for (const std::string& caution : result.Cautions()) out += PluginLine(caution) + lineEnd_;
    if (!result.Usage().empty()) out += PluginLine(result.Usage()) + lineEnd_;
    // A verdict that never reached the monitor is no verdict: the exit code
    // stays UNKNOWN when the write fails.
    sink_.WriteStdout(out);
    state_ = verdict.state;
  }

  int ExitCode(const ScanResult&) const override { return static_cast<int>(state_); }

 private:
  OutputSink& sink_;
  std::string lineEnd_;
  State state_ = State::Unknown;
};

}  // namespace

std::unique_ptr<Renderer> MakeNagiosRenderer(OutputSink& sink, std::string_view lineEnd) {
  return std::make_unique<NagiosRenderer>(sink, lineEnd);
}

std::string PluginStatusLine(State state, std::string_view subject, std::string_view summary) {
  return "S7 " + std::string(StateName(state)) + " - " + PluginLine(subject) + ": " + PluginLine(summary);
}

}  // namespace quelbar
