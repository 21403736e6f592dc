// A link-time fake of the Snap7 client functions for unit tests. Each test
// scripts the library's answers and reads back the calls it received.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "plc/s7/s7_records.h"

namespace fake {

// The library's client errors of a multi-read: more than 20 items, and a
// request or answer larger than the negotiated PDU.
inline constexpr std::int32_t kErrorTooManyItems = 0x00400000;  // errCliTooManyItems
inline constexpr std::int32_t kErrorSizeOverPdu = 0x00700000;   // errCliSizeOverPDU

// Raised by a scripted function to model a request that raises an error
// instead of returning a result code.
struct RequestRaised : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One SZL as Cli_ReadSZL hands it over.
struct SzlScript {
  std::uint16_t recordLength = 0;
  std::uint16_t recordCount = 0;
  std::vector<std::uint8_t> data;  // the records, big-endian as on the wire
};

struct Snap7Script {
  // Result codes per function name (e.g. "Cli_ConnectTo"), taken one per call;
  // 0 once a queue is empty.
  std::map<std::string, std::deque<int>> results;
  // Functions that raise RequestRaised instead of returning.
  std::set<std::string> raising;

  std::deque<int> connectedFlags;  // Cli_GetConnected, one per call; then `connected`
  int connected = 1;
  std::deque<int> execTimes;  // Cli_GetExecTime, one per call; then `execTime`
  int execTime = 3;
  int pduRequested = 480;
  int pduNegotiated = 240;

  quelbar::PlcTimeRecord clock{9, 5, 13, 15, 0, 124, 1, 14, 0};  // 15.01.2024 13:05:09
  quelbar::OrderCodeRecord orderCode{{'6', 'E', 'S', '7', ' ', '3', '1', '5', '-', '2', 'E', 'H',
                                      '1', '4', '-', '0', 'A', 'B', '0', '\0', '\0'},
                                     3, 2, 6};
  quelbar::CpInfoRecord cpInfo{240, 16, 187500, 12000000};
  int plcStatus = 8;
  // Cli_ReadMultiVars, one entry per item in the order the items come, over
  // all calls: the item's own result (0 once empty), and the data bytes copied
  // into its buffer when that result is 0 (at most the item's size; zero bytes
  // once empty). Nothing is taken for the items of a call that fails as a whole.
  std::deque<int> itemResults;
  std::deque<std::vector<std::uint8_t>> itemData;
  // Cli_ReadSZL by (id, index); an SZL not listed is not available.
  std::map<std::pair<int, int>, SzlScript> szlAnswers;

  // Cli_ErrorText: "text of <code>" unless told otherwise.
  std::map<int, std::string> errorTexts;
  bool errorTextFillsBuffer = false;  // writes TextLen characters and no zero byte

  // Called with each call's text as it is made (e.g. to let time pass).
  std::function<void(const std::string&)> onCall;

  // Every call, with its arguments, e.g. "Cli_ConnectTo 10.0.0.1 0 2".
  std::vector<std::string> calls;
  std::vector<quelbar::MultiReadItem> readItems;  // as passed to Cli_ReadMultiVars, every item of every call
  int liveClients = 0;
};

Snap7Script& Script();

// SZL 0x0011 as a controller without a basic-firmware record answers it: one
// record with the script's order code, its version in the last three bytes.
// Cli_ReadSZL answers it unless the script lists its own.
SzlScript ModuleIdentification();
void Reset();

// The calls whose text begins with `prefix`.
std::vector<std::string> CallsTo(const std::string& prefix);

}  // namespace fake
