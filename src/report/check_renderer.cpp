// The check run ("/Check") speaks to the person setting up a sensor: a line
// per answer, health item and value, and for each failed function a line
// that names it. It writes no document around them.
//
// The lines of a group of items (the health items, the values) follow the
// failures of that group: a person reads first what failed, then the whole
// group in the profile's order. Set-up mistakes (hints) and the reason of a
// failed connection close the diagnosis.
#include <string>
#include <vector>

#include "report/line_renderer.h"
#include "report/renderers.h"
#include "report/verdict.h"
#include "text/text.h"

namespace quelbar {

namespace {

// The check run's labels of the controller's answers, as they have always
// been laid out.
struct RequestLabel {
  const char* label;
  const char* shown;
};
constexpr RequestLabel kRequestLabels[] = {
    {"SPS Digital-Input", "SPS Digital-Input...."}, {"SPS Digital-Output", "SPS Digital-Output."},
    {"SPS Merker(s)", "SPS Merker(s)........"},     {"SPS Catalog", "SPS Catalog........."},
    {"SPS Order Code", "SPS Order Code..."},        {"SPS Version", "SPS Version........."},
    {"SPS-State", "SPS-State............"},         {"Max PDU Length", "Max PDU Length."},
    {"Max Connections", "Max Connections."},        {"Max MPI Rate", "Max MPI Rate......"},
    {"Max Bus Rate", "Max Bus Rate......"},
};

constexpr std::size_t kHealthLabelWidth = 23;

std::string RequestLine(const Finding& finding) {
  std::string label = finding.label;
  for (const RequestLabel& known : kRequestLabels) {
    if (finding.label == known.label) label = known.shown;
  }
  // A failed answer's reason follows where the road gave one.
  const std::string detail = finding.status == Finding::Status::Read ? finding.detail
                             : finding.detail.empty()                ? "Reading failed"
                                                                     : "Reading failed (" + finding.detail + ")";
  return "* " + label + ":  " + detail;
}

std::string HealthLine(const Finding& finding) {
  std::string label = "* " + finding.label;
  label.resize(kHealthLabelWidth, '.');
  std::string detail = finding.detail;
  switch (finding.status) {
    case Finding::Status::Read: break;
    case Finding::Status::NotOffered: detail = "not offered (" + detail + ")"; break;
    case Finding::Status::Failed: detail = "failed (" + detail + ")"; break;
    case Finding::Status::Malformed: detail = "malformed answer (" + detail + ")"; break;
    case Finding::Status::Unshowable: detail = "not counted (" + detail + ")"; break;
    case Finding::Status::TooBig: detail = "does not fit the PDU"; break;
  }
  return label + ":  " + detail;
}

std::string ValueLine(const Finding& finding) {
  std::string detail;
  switch (finding.status) {
    case Finding::Status::Read: detail = "= " + finding.detail; break;
    case Finding::Status::NotOffered:
    case Finding::Status::Failed: detail = "failed (" + finding.detail + ")"; break;
    case Finding::Status::Malformed:
    case Finding::Status::Unshowable: detail = "cannot be shown (" + finding.detail + ")"; break;
    case Finding::Status::TooBig: detail = "does not fit the PDU"; break;
  }
  return "* " + finding.label + ":  " + finding.what + " " + detail;
}

std::string Counted(std::size_t count, const char* one, const char* many) {
  return count == 0 ? std::string("no ") + many : std::to_string(count) + " " + (count == 1 ? one : many);
}

// The diagnosis in one line, for the person who reads only the last one.
std::string CheckSummary(const ScanResult& result) {
  const bool reached = result.Has(Entry::Kind::Connected) && !result.Has(Entry::Kind::Fatal);
  std::size_t hints = 0;
  for (const Entry& entry : result.Entries()) hints += entry.kind == Entry::Kind::Hint ? 1 : 0;
  const std::size_t failures = JudgedFailures(result).size();
  return std::string("In short: ") +
         (reached ? "the controller answered and was looked at" : "the controller was not judged") + "; " +
         Counted(failures, "failure", "failures") + "; " + Counted(hints, "set-up hint", "set-up hints") +
         (failures + hints == 0 ? "" : ", see above");
}

class CheckRenderer : public LineRenderer {
 public:
  using LineRenderer::LineRenderer;

  void Render(const Entry& entry) override {
    switch (entry.kind) {
      case Entry::Kind::Failure:
        if (entry.failure.quiet) break;
        WriteHeld();
        WriteFailure(entry.failure);
        break;
      case Entry::Kind::Finding:
        RenderFinding(entry.finding);
        break;
      case Entry::Kind::Note:
        WriteHeld();
        WriteLine("* " + Trim(entry.text));
        break;
      case Entry::Kind::Line:
        WriteHeld();
        WriteLine(entry.text);
        break;
      case Entry::Kind::Hint:
        hints_.push_back(entry.text);
        break;
      default:
        break;
    }
  }

  void Finish(const ScanResult& result) override {
    WriteHeld();
    for (const std::string& hint : hints_) WriteLine("* " + hint);
    for (const std::string& reason : reasons_) WriteLine("* " + reason);
    if (result.SumsUp()) WriteLine("* " + CheckSummary(result));
  }

 private:
  void WriteFailure(const Failure& failure) {
    if (failure.function.empty()) {
      WriteLine("* " + Trim(failure.text));
      return;
    }
    WriteLine("* SPS Function.......:  " + failure.function + " failed...");
    // A failure that ends the diagnosis (the connection) gets its reason at the end.
    if (failure.state == State::Critical) reasons_.push_back(Trim(failure.text));
  }

  void RenderFinding(const Finding& finding) {
    if (!held_.empty() && finding.topic != heldTopic_) WriteHeld();
    if (finding.failure && !finding.failure->quiet) WriteFailure(*finding.failure);
    switch (finding.topic) {
      case Finding::Topic::Request:
        WriteLine(RequestLine(finding));
        return;
      case Finding::Topic::Health:
        held_.push_back(HealthLine(finding));
        break;
      case Finding::Topic::Value:
        held_.push_back(ValueLine(finding));
        break;
    }
    heldTopic_ = finding.topic;
  }

  void WriteHeld() {
    for (const std::string& line : held_) WriteLine(line);
    held_.clear();
  }

  std::vector<std::string> held_;
  Finding::Topic heldTopic_ = Finding::Topic::Request;
  std::vector<std::string> hints_;
  std::vector<std::string> reasons_;
};

}  // namespace

std::unique_ptr<Renderer> MakeCheckRenderer(OutputSink& sink) { return std::make_unique<CheckRenderer>(sink); }

}  // namespace quelbar
