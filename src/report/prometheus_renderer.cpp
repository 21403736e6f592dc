// The Prometheus form: one gauge family per kind of channel, each channel a
// sample labelled with the controller (the run's subject) and the channel's
// name, and three gauges of the run itself. Times are in seconds, as
// Prometheus names units; ranges are left out, the verdict carries them.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "report/plugin_text.h"
#include "report/prometheus.h"
#include "report/utf8_repair.h"
#include "report/verdict.h"
#include "text/number_text.h"
#include "text/text.h"

namespace quelbar {

namespace {

struct Family {
  const char* name;
  const char* help;
};

constexpr Family kUp{"quelbar_up", "1 when the controller was reached and every requested item looked at, else 0."};
constexpr Family kState{"quelbar_state",
                        "The run's verdict as the plugin form gives it: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN."};
constexpr Family kFailures{"quelbar_failures", "Failures the run reported."};
constexpr Family kResponse{"quelbar_response_seconds",
                           "Time the controller took to answer the run's requests, their sum and the value reads."};
constexpr Family kHealthTime{"quelbar_health_seconds", "Cycle times the controller reports of itself."};
constexpr Family kHealth{"quelbar_health",
                         "Health items of the controller: 1 in RUN, fault LEDs lit, free connections, "
                         "recent diagnostic events."};
constexpr Family kValue{"quelbar_value", "Process values read from the controller, in the profile's units."};

// The channel families in the order they are written; none for the failure
// count of PRTG's document, which quelbar_failures says.
const Family* FamilyOf(const Channel& channel) {
  if (channel.role == ChannelRole::Failures) return nullptr;
  switch (channel.kind) {
    case ChannelKind::Timing: return channel.role == ChannelRole::Health ? &kHealthTime : &kResponse;
    case ChannelKind::Count: return &kHealth;
    case ChannelKind::Value: return &kValue;
  }
  return nullptr;
}
constexpr const Family* kChannelFamilies[] = {&kResponse, &kHealthTime, &kHealth, &kValue};

// A sample's value in the C locale: times in seconds, and Prometheus's own
// words for a float that is no number.
std::string SampleValue(const Channel& channel) {
  if (channel.kind == ChannelKind::Timing) return DoubleText(channel.Number() / 1000).value_or("NaN");
  if (!channel.isFloat) return std::to_string(channel.integer);
  if (const auto text = FloatText(channel.real)) return *text;
  if (std::isnan(channel.real)) return "NaN";
  return channel.real > 0 ? "+Inf" : "-Inf";
}

class PrometheusRenderer : public Renderer {
 public:
  explicit PrometheusRenderer(OutputSink& sink) : sink_(sink) {}

  void Render(const Entry&) override {}

  void Finish(const ScanResult& result) override {
    const std::string controller = "controller=" + PrometheusLabelValue(Trim(result.Subject()));
    std::string out;
    // Comments to a collector, read by whoever looks at the scrape.
    for (const std::string& caution : result.Cautions()) out.append("# Note: ").append(PluginLine(caution)).append("\n");
    WriteFamily(out, kUp, {"{" + controller + "} " + (Judged(result) ? "1" : "0")});
    WriteFamily(out, kState, {"{" + controller + "} " + std::to_string(static_cast<int>(JudgeRun(result).state))});
    WriteFamily(out, kFailures, {"{" + controller + "} " + std::to_string(JudgedFailures(result).size())});

    const std::vector<Channel> channels = result.Channels();
    for (const Family* family : kChannelFamilies) {
      // Two channels whose names read alike once in UTF-8 would be one series
      // twice, which collectors take differently (Prometheus refuses the
      // repeated sample, node_exporter passes one of the two): the first counts.
      std::set<std::string> labels;
      std::vector<std::string> samples;
      for (const Channel& channel : channels) {
        if (FamilyOf(channel) != family) continue;
        std::string label = "{" + controller + ",channel=" + PrometheusLabelValue(channel.name) + "}";
        if (!labels.insert(label).second) continue;
        samples.push_back(label + " " + SampleValue(channel));
      }
      if (!samples.empty()) WriteFamily(out, *family, samples);
    }
    sink_.WriteStdout(out);
  }

 private:
  // HELP and TYPE, then every sample of the family: a sample is its labels and value.
  static void WriteFamily(std::string& out, const Family& family, const std::vector<std::string>& samples) {
    out.append("# HELP ").append(family.name).append(" ").append(family.help).append("\n");
    out.append("# TYPE ").append(family.name).append(" gauge\n");
    for (const std::string& sample : samples) out.append(family.name).append(sample).append("\n");
  }

  OutputSink& sink_;
};

}  // namespace

std::unique_ptr<Renderer> MakePrometheusRenderer(OutputSink& sink) {
  return std::make_unique<PrometheusRenderer>(sink);
}

std::string PrometheusLabelValue(std::string_view text) {
  std::string value = "\"";
  for (char c : RepairUtf8(text)) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '"') {
      value += "\\\"";
    } else if (c == '\n') {
      value += "\\n";
    } else {
      value += c;
    }
  }
  return value + "\"";
}

}  // namespace quelbar
