/*
 * Carries out the run's S7 requests on run.client and turns their outcomes into trace lines,
 * findings or failures. ConnectPlc comes first; the queries then hand their outcome back whether
 * it succeeded or not, so the caller still has it after the judging. Each query dereferences
 * run.client without a test, so none may follow AbandonConnection or ReportFatal, which release
 * the client and close the trace. Catalog, CP info and CPU status go beyond judging and can add
 * lines made from the data they read.
 */
#include "run/controller_requests.h"

#include <algorithm>
#include <string>

#include "plc/s7/connection.h"
#include "plc/s7/firmware_version.h"
#include "plc/s7/requests.h"
#include "plc/s7/s7_constants.h"
#include "run/outcome_check.h"
#include "run/run_state.h"
#include "run/tracing.h"
#include "text/text.h"

namespace quelbar {

namespace {

// Characters 1, 2, 4 and 5 of a TSAP text such as "02.00"; absent ones are left out.
std::uint16_t TsapValue(const std::string& text) {
  // Positions count from 1, so the separator at position 3 is skipped: "02.00" becomes "0200"
  // before it is parsed.
  return ParseHexWord(CopyFrom(text, 1, 2) + CopyFrom(text, 4, 2));
}

void TracePduLengths(Run& run) {
  Trace(run, "PDU Requested = " + std::to_string(run.client->PduRequested()));
  Trace(run, "PDU Negotiated = " + std::to_string(run.client->PduLength()));
}

// The outcome, judged.
Outcome Checked(Run& run, Outcome outcome, std::string_view name) {
  // The verdict of CheckOutcome is dropped on purpose: a caller that cares reads success or
  // failure from the outcome itself.
  CheckOutcome(run, outcome, name);
  return outcome;
}

}  // namespace

std::optional<int> ConnectPlc(Run& run) {
  const ProfileSettings& profile = run.profile;
  ConnectionSettings settings;
  settings.address = profile.IpAddress;
  settings.byTsaps = profile.IsLogo();
  settings.rack = profile.Rack;
  settings.slot = profile.Slot;
  settings.connectionType = profile.ConnectionType;
  // The TSAPs are filled in for a rack and slot connection too; byTsaps tells Connect which way to
  // go.
  settings.localTsap = TsapValue(profile.LocalTsap);
  settings.remoteTsap = TsapValue(profile.RemoteTsap);

  const Outcome outcome = Connect(*run.client, run, settings);
  // A failed connection is judged Critical, and the early return leaves the output unmarked as
  // connected.
  if (!CheckOutcome(run, outcome, "Unit Connection", State::Critical)) return std::nullopt;
  run.Output().MarkConnected();
  if (settings.byTsaps) {
    Trace(run, "SPS Connected: " + profile.IpAddress + ", LTsap=" + profile.LocalTsap +
                   ", RTsap=" + profile.RemoteTsap);
  } else {
    Trace(run, "SPS Connected: " + profile.IpAddress + " Rack=" + std::to_string(profile.Rack) +
                   ", Slot=" + std::to_string(profile.Slot));
  }
  TracePduLengths(run);
  return outcome.execTime;
}

Outcome DisconnectPlc(Run& run) { return Disconnect(*run.client); }

// The client may be absent already, hence the test. The ending line has to come before CloseTrace
// to reach the trace.
void AbandonConnection(Run& run) {
  if (run.client) run.client->Disconnect();
  Trace(run, "SPS Ending Connection...");
  run.client.reset();
  CloseTrace(run);
}

// The text is traced and the document ended first, because AbandonConnection closes the trace.
void ReportFatal(Run& run, std::string_view text) {
  run.Trace("SPS " + std::string(text));
  run.Output().EndFatally(std::string(text));
  AbandonConnection(run);
}

Outcome QueryArea(Run& run, std::string_view areaWord) {
  return Checked(run, ReadArea(*run.client, run, areaWord), "Multiread " + std::string(areaWord));
}

// Judge hands the failure back, so it can travel inside the finding under this label and the line
// and its reason stay together.
Outcome ShowArea(Run& run, std::string_view areaWord, std::string label) {
  const Outcome outcome = ReadArea(*run.client, run, areaWord);
  if (std::optional<Failure> failure = Judge(run, outcome, "Multiread " + std::string(areaWord))) {
    AddFailedRequestLine(run, label, std::move(*failure));
  } else {
    AddRequestLine(run, label, "Reading is OK");
  }
  return outcome;
}

Outcome QuerySzlList(Run& run) { return Checked(run, ReadSzlList(*run.client, run), "SZL-Listing"); }

Outcome QueryBlockList(Run& run) { return Checked(run, ListBlocks(*run.client, run), "List Blocks in AG"); }

Outcome QueryCatalog(Run& run) {
  // Outside a check run no lines are added, and the outcome of the order-code call is all that is
  // judged.
  if (!run.CheckMode()) return Checked(run, GetOrderCode(*run.client, run), "Catalog");
  // One read of the module identification gives the order code and the
  // version. The library's own order-code call takes the version from the
  // last record, on a real CPU the boot loader's; the basic firmware's
  // record says what runs.
  Reply<SzlAnswer> reply = ReadSzl(*run.client, run, 0x0011, 0x0000);
  std::optional<ModuleIdentity> identity;
  if (reply.Ok()) {
    const SzlAnswer& answer = reply.data;
    identity = IdentifyModule(static_cast<std::uint16_t>(answer.recordLength),
                              static_cast<std::uint16_t>(answer.recordCount), answer.data);
    // An answer that arrived but cannot be identified is turned into a failed reply here. The
    // check below then catches it, so identity holds a value in every line after that check.
    if (!identity) {
      reply.code = kS7ErrorInvalidAnswer;
      reply.text = ErrorText(reply.code);
    }
  }
  if (!CheckOutcome(run, reply, "Catalog")) return reply;
  // This choice affects the trace alone; the version line below is added either way.
  if (identity->firmwareNamed) {
    Trace(run, "SPS Firmware Version: " + identity->version);
  } else {
    run.TraceStep("Firmware Version", "no basic-firmware record; the order code's version stands");
  }
  AddRequestLine(run, "SPS Catalog", "Reading is OK");
  AddRequestLine(run, "SPS Order Code", identity->orderCode);
  AddRequestLine(run, "SPS Version", identity->version);
  return reply;
}

Outcome QueryCpuInfo(Run& run) { return Checked(run, GetCpuInfo(*run.client, run), "CPU Info"); }

Outcome QueryCpInfo(Run& run) {
  const Reply<CpInfoRecord> reply = GetCpInfo(*run.client, run);
  // The request is made and judged in either mode; its lines are added in a check run only.
  if (!CheckOutcome(run, reply, "CP Info") || !run.CheckMode()) return reply;
  const CpInfoRecord& record = reply.data;
  // Integer division truncates toward zero, negative rates included.
  AddRequestLine(run, "Max PDU Length", std::to_string(record.maxPduLength) + " Bytes");
  AddRequestLine(run, "Max Connections", std::to_string(record.maxConnections) + " Users");
  // A rate of 187500 shows as "187 K-Bps".
  AddRequestLine(run, "Max MPI Rate", std::to_string(record.maxMpiRate / 1000) + " K-Bps");
  AddRequestLine(run, "Max Bus Rate", std::to_string(record.maxBusRate / 1000) + " K-Bps");
  return reply;
}

Outcome QueryCpuStatus(Run& run) {
  const Reply<int> reply = GetPlcStatus(*run.client, run);
  if (!CheckOutcome(run, reply, "CPU Status")) return reply;
  // Any number other than 8 and 4 shows as "Unknown" and still counts as read. A stopped CPU is no
  // failure here either, since the line is added with read left at true.
  const char* state = reply.data == 8 ? "Running" : reply.data == 4 ? "Stopped" : "Unknown";
  AddRequestLine(run, "SPS-State", state);
  return reply;
}

}  // namespace quelbar
