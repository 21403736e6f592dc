// The requests a run makes on a connected controller. Each makes one library
// call in the shape of plc/request_shape.h (unless the run's time is spent)
// and hands back its outcome: the result code, the library's text for a
// failure, the execution time read right after the call, and the data it
// brought.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "plc/s7/outcome.h"
#include "plc/request_context.h"
#include "plc/s7/s7_client.h"
#include "plc/s7/szl_view.h"

namespace quelbar {

// 16 bytes from the start of an area. Area words: "DigitalInput",
// "DigitalOutput", "Merker(s)" (the flags).
Outcome ReadArea(TS7Client& client, RequestContext& context, std::string_view areaWord);

Outcome ReadSzlList(TS7Client& client, RequestContext& context);
Outcome ListBlocks(TS7Client& client, RequestContext& context);
Reply<OrderCodeRecord> GetOrderCode(TS7Client& client, RequestContext& context);
Outcome GetCpuInfo(TS7Client& client, RequestContext& context);
Reply<CpInfoRecord> GetCpInfo(TS7Client& client, RequestContext& context);
Reply<int> GetPlcStatus(TS7Client& client, RequestContext& context);

// True when the controller answered that it does not have what was asked for
// (S7-1200 and S7-1500 CPUs refuse several lists so): no failure of the
// request, but nothing to read either.
bool NotOffered(const Outcome& outcome);

// One system status list: its record length and count, and the records' bytes.
struct SzlAnswer {
  bool hasHeader = false;  // the library writes the header words only when four bytes came
  int recordLength = 0;
  int recordCount = 0;
  std::vector<std::uint8_t> data;

  // The answer as the decoders read it; it borrows `data`.
  SzlView View() const;
};
Reply<SzlAnswer> ReadSzl(TS7Client& client, RequestContext& context, int id, int index);

// The controller clock as a date-time value; `clock` stays as it is when the
// read is refused. A read that raises lets the error through.
Reply<double> GetPlcDateTime(TS7Client& client, RequestContext& context, double clock);

// Ends the connection; always made, whatever time is left.
Outcome Disconnect(TS7Client& client);

}  // namespace quelbar
