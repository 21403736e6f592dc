// Reading process values: every address in as few Cli_ReadMultiVars calls as
// the negotiated PDU and the library's 20 items per call allow, each call a
// request under the run's deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plc/s7/outcome.h"
#include "plc/request_context.h"
#include "plc/s7/s7_address.h"
#include "plc/s7/s7_client.h"

namespace quelbar {

// What one item came to: its own result code (or its call's, when the call
// failed as a whole), the library's text for a failure, and its bytes.
struct ItemRead {
  int code = 0;
  std::string text;
  bool fits = true;  // false: its answer alone exceeds the PDU, so it was not asked for
  std::vector<std::uint8_t> bytes;
};

struct ValueReads {
  std::vector<ItemRead> items;  // one per address, in their order
  // Each call: the items it carried and its outcome (time included).
  struct Call {
    std::vector<std::size_t> items;
    Outcome outcome;
  };
  std::vector<Call> calls;
};

// Reads the addresses. When the run's time runs out on a call (and the
// context lets the reads go on), the calls after it are not made: the last
// call's outcome says so.
ValueReads ReadValues(TS7Client& client, RequestContext& context, const std::vector<S7Address>& addresses);

}  // namespace quelbar
