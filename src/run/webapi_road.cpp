#include "run/webapi_road.h"

#include <optional>
#include <vector>

#include "plc/network/https_connection.h"
#include "plc/network/https_trust.h"
#include "run/findings.h"
#include "run/prtg_lookups.h"
#include "run/run_state.h"
#include "run/sensor_document.h"
#include "run/webapi_check.h"
#include "run/webapi_items.h"
#include "run/webapi_scan.h"

namespace quelbar {

bool WebApiSensorRun(Run& run) {
  ScanResult& output = run.Output();
  output.Begin();
  ReportProfileProblems(run);
  const HealthChoice choice = WebHealth(run.profile.Health);
  WebScan scan(run);
  const bool complete = UntilDeadline([&] {
    if (!scan.Open() || !scan.StartSession()) return;
    const std::vector<ValueDefinition> values = ValuesWithRoom(run, choice);
    Plan plan;
    PlanHealth(plan, choice, scan.KeptHwid());
    PlanValues(plan, values);
    // A scan without items still asks something: the controller's ID.
    if (plan.calls.empty()) plan.Add("Api.Ping");
    AskAndJudge(run, scan, choice, plan, values);
  });
  scan.End();
  scan.WriteTiming(complete);
  if (complete) PlaceFindingChannels(run, std::nullopt);
  EndSensorDocument(run);
  return true;
}

bool WebApiCheckRun(Run& run) {
  ReportProfileProblems(run);
  ReportPrtgLookups(run);
  const HealthChoice choice = WebHealth(run.profile.Health);
  WebScan scan(run);
  UntilDeadline([&] {
    if (scan.Open() && scan.StartSession()) Diagnose(run, scan, choice, run.profile.Values);
  });
  // Last, after the session's own lines: the fingerprint to pin on first use.
  if (scan.Peer().seen) {
    AddRequestLine(run, "Https Certificate",
                   "SHA-256 " + net::FingerprintText(scan.Peer().leaf) +
                       (scan.Trusted() ? "; " + TrustWord(run.profile) : "; not trusted"));
    // The pin that outlives a certificate renewed on the same key.
    AddRequestLine(run, "Https Key Pin", "SPS-CertPin: " + net::KeyPinText(scan.Peer().leafKey));
  }
  scan.End();
  return true;
}

}  // namespace quelbar
