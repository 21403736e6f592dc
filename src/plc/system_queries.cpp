/*
 * Runs single controller queries, each passing the client's return code to CheckOutcome under a
 * label. The catalog, CP and status queries also write report lines, and they read the fetched
 * data only once that check has passed; the others leave the reporting to CheckOutcome.
 */
#include <algorithm>
#include <string>

#include "plc/requests.h"
#include "report/outcome.h"
#include "run/run.h"

namespace quelbar {

void QuerySzlList(Run& run) {
  SzlListBuffer list;
  int itemsCount = 255;
  CheckOutcome(run, run.client->ReadSZLList(list, itemsCount), "SZL-Listing");
}

void QueryBlockList(Run& run) {
  BlockCountRecord record{};
  CheckOutcome(run, run.client->ListBlocks(record), "List Blocks in AG");
}

void QueryCatalog(Run& run) {
  OrderCodeRecord record{};
  const int code = run.client->GetOrderCode(record);
  // The short-circuit matters: CheckMode is asked only after the outcome has passed, and either
  // one being false ends the query without report lines.
  if (!CheckOutcome(run, code, "Catalog") || !run.CheckMode()) return;
  // The search stops at the array's end, so an order code that fills the array without a
  // terminator is still copied within bounds.
  const char* end = std::find(record.code, record.code + sizeof record.code, '\0');
  run.WriteLine("* SPS Catalog.........:  Reading is OK");
  run.WriteLine("* SPS Order Code...:  " + std::string(static_cast<const char*>(record.code), end));
  run.WriteLine("* SPS Version.........:  " + std::to_string(record.version1) + "." +
                std::to_string(record.version2) + "." + std::to_string(record.version3));
}

void QueryCpuInfo(Run& run) {
  CpuInfoRecord record{};
  CheckOutcome(run, run.client->GetCpuInfo(record), "CPU Info");
}

void QueryCpInfo(Run& run) {
  CpInfoRecord record{};
  const int code = run.client->GetCpInfo(record);
  if (!CheckOutcome(run, code, "CP Info") || !run.CheckMode()) return;
  // Integer division truncates toward zero, negative rates included.
  run.WriteLine("* Max PDU Length.:  " + std::to_string(record.maxPduLength) + " Bytes");
  run.WriteLine("* Max Connections.:  " + std::to_string(record.maxConnections) + " Users");
  // A rate of 187500 is written as 187.
  run.WriteLine("* Max MPI Rate......:  " + std::to_string(record.maxMpiRate / 1000) + " K-Bps");
  run.WriteLine("* Max Bus Rate......:  " + std::to_string(record.maxBusRate / 1000) + " K-Bps");
}

void QueryCpuStatus(Run& run) {
  int status = 0;
  const int code = run.client->GetPlcStatus(status);
  if (!CheckOutcome(run, code, "CPU Status")) return;
  // Only 8 and 4 have a name here; any other status, 0 included, is written as Unknown.
  const char* state = status == 8 ? "Running" : status == 4 ? "Stopped" : "Unknown";
  run.WriteLine(std::string("* SPS-State............:  ") + state);
}

}  // namespace quelbar
