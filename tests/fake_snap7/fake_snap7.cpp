/*
 * Implements the Snap7 client functions in process, answering from a script instead of a
 * controller. One shared script object holds both the replies a test prepares and the log of calls
 * made. Every client function passes through Answer, which logs the call, runs the test's hook,
 * may throw, and then yields the next scripted code; functions with outputs fill them from the
 * same script. Since that object lives as long as the process, state carries over from one test to
 * the next unless Reset runs between them.
 */
#include "fake_snap7/fake_snap7.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "plc/s7/s7_constants.h"
#include "plc/s7/snap7_api.h"

namespace fake {

Snap7Script& Script() {
  static Snap7Script script;
  return script;
}

// Assigns over the single object, so references obtained from Script() stay valid, while the log,
// the queues and the live client count all start afresh.
void Reset() { Script() = Snap7Script(); }

std::vector<std::string> CallsTo(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& call : Script().calls) {
    // Plain prefix match on the logged text: "Cli_Connect" also finds "Cli_ConnectTo" calls, and
    // an empty prefix returns the whole log.
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  }
  return found;
}

namespace {

// Every client gets this same handle and the functions ignore it, so calls cannot be told apart by
// client.
constexpr S7Object kHandle = 0x5eed;

// Logs the call and answers its scripted result, or raises when told to.
int Answer(const std::string& name, const std::string& arguments = "") {
  Snap7Script& script = Script();
  script.calls.push_back(arguments.empty() ? name : name + " " + arguments);
  // Runs after logging but before the script is consulted, so the hook can still change the
  // outcome of this very call.
  if (script.onCall) script.onCall(script.calls.back());
  // Throwing here leaves the result queue unconsumed and skips the rest of the calling function.
  if (script.raising.count(name) != 0) throw RequestRaised(name + " raised");
  auto& queue = script.results[name];
  // An unscripted call succeeds. Codes are used once and the last is not repeated: a queue holding
  // 5 gives 5, then 0, 0.
  if (queue.empty()) return 0;
  const int code = queue.front();
  queue.pop_front();
  return code;
}

int Next(std::deque<int>& queue, int fallback) {
  if (queue.empty()) return fallback;
  const int value = queue.front();
  queue.pop_front();
  return value;
}

}  // namespace

SzlScript ModuleIdentification() {
  const quelbar::OrderCodeRecord& code = Script().orderCode;
  // Index 0x0001, the order number, the module type 0x00C0, then the version bytes.
  SzlScript szl{28, 1, std::vector<std::uint8_t>(28, 0)};
  szl.data[1] = 0x01;
  // Fills bytes 2 to 21. Bytes 22 and 24 keep their initial zero.
  std::copy(code.code, code.code + 20, szl.data.begin() + 2);
  szl.data[23] = 0xC0;
  szl.data[25] = code.version1;
  szl.data[26] = code.version2;
  szl.data[27] = code.version3;
  return szl;
}

}  // namespace fake

using fake::Answer;
using fake::Script;

extern "C" {

S7Object Cli_Create() {
  // The returned code is dropped, so only raising makes creation fail, and then the count below is
  // not increased.
  Answer("Cli_Create");
  ++Script().liveClients;
  return fake::kHandle;
}

void Cli_Destroy(S7Object* client) {
  Answer("Cli_Destroy");
  --Script().liveClients;
  *client = 0;
}

int Cli_ConnectTo(S7Object, const char* address, int rack, int slot) {
  return Answer("Cli_ConnectTo", std::string(address) + " " + std::to_string(rack) + " " + std::to_string(slot));
}

int Cli_SetConnectionParams(S7Object, const char* address, std::uint16_t localTsap, std::uint16_t remoteTsap) {
  return Answer("Cli_SetConnectionParams",
                std::string(address) + " " + std::to_string(localTsap) + " " + std::to_string(remoteTsap));
}

int Cli_SetConnectionType(S7Object, std::uint16_t connectionType) {
  return Answer("Cli_SetConnectionType", std::to_string(connectionType));
}

int Cli_Connect(S7Object) { return Answer("Cli_Connect"); }

int Cli_Disconnect(S7Object) { return Answer("Cli_Disconnect"); }

int Cli_SetParam(S7Object, int paramNumber, void* value) {
  std::string shown = std::to_string(paramNumber);
  // The pointer's real type depends on the parameter number, so the value is read only for numbers
  // whose width is known here; others log the number alone.
  if (paramNumber == kS7ParamRemotePort) shown += " " + std::to_string(*static_cast<std::uint16_t*>(value));
  if (paramNumber == kS7ParamPingTimeout || paramNumber == kS7ParamRecvTimeout) shown += " " + std::to_string(*static_cast<std::int32_t*>(value));
  return Answer("Cli_SetParam", shown);
}

// Like Snap7: more than 20 items or a request beyond the negotiated PDU fail
// before anything is sent; an answer beyond it is refused by the controller;
// otherwise each item gets its own result.
int Cli_ReadMultiVars(S7Object, quelbar::MultiReadItem* items, int itemsCount) {
  fake::Snap7Script& script = Script();
  // Takes the scripted code before the limit checks, so a request refused for its size still uses
  // one up. Reading items[0] requires at least one item.
  const int code = Answer("Cli_ReadMultiVars", std::to_string(items[0].area) + " " + std::to_string(itemsCount));
  int answerBytes = 12 + 2;
  for (int i = 0; i < itemsCount; ++i) {
    quelbar::MultiReadItem& item = items[i];
    // Overwrites the caller's word length for counters and timers before any size is computed from
    // it.
    if (item.area == quelbar::kS7AreaCounters) item.wordLength = quelbar::kS7WordCounter;
    if (item.area == quelbar::kS7AreaTimers) item.wordLength = quelbar::kS7WordTimer;
    item.result = 0;
    script.readItems.push_back(item);
    const int bytes = quelbar::S7ElementBytes(item.wordLength) * item.amount;
    // Odd-sized data is padded to even except in the last item: two one-byte items give 14 + 6 + 5
    // = 25.
    answerBytes += 4 + bytes + (bytes % 2 != 0 && i + 1 < itemsCount ? 1 : 0);
  }
  if (itemsCount > quelbar::kS7MaxMultiReadItems) return fake::kErrorTooManyItems;
  // With a negotiated PDU of 240, 19 items need exactly 240 and pass, while 20 need 252 and fail.
  if (10 + 2 + 12 * itemsCount > script.pduNegotiated) return fake::kErrorSizeOverPdu;
  if (code != 0) return code;
  if (answerBytes > script.pduNegotiated) return fake::kErrorSizeOverPdu;

  for (int i = 0; i < itemsCount; ++i) {
    quelbar::MultiReadItem& item = items[i];
    // Each item takes one result and one data entry, even when its result is an error, so a
    // failing item needs a placeholder in itemData to keep later ones aligned.
    item.result = fake::Next(script.itemResults, 0);
    std::vector<std::uint8_t> data;
    if (!script.itemData.empty()) {
      data = std::move(script.itemData.front());
      script.itemData.pop_front();
    }
    const std::size_t size = static_cast<std::size_t>(quelbar::S7ElementBytes(item.wordLength) * item.amount);
    // Short scripted data leaves the rest of the buffer untouched; longer data is cut to the
    // item's size.
    if (item.result == 0 && !data.empty()) std::memcpy(item.buffer, data.data(), std::min(size, data.size()));
  }
  return 0;
}

int Cli_ListBlocks(S7Object, quelbar::BlockCountRecord*) { return Answer("Cli_ListBlocks"); }

int Cli_GetPlcDateTime(S7Object, quelbar::PlcTimeRecord* record) {
  const int code = Answer("Cli_GetPlcDateTime");
  // The record is written only on success, so a failing call leaves the caller's contents as they
  // were.
  if (code == 0) *record = Script().clock;
  return code;
}

int Cli_GetOrderCode(S7Object, quelbar::OrderCodeRecord* record) {
  const int code = Answer("Cli_GetOrderCode");
  if (code == 0) *record = Script().orderCode;
  return code;
}

int Cli_GetCpuInfo(S7Object, quelbar::CpuInfoRecord*) { return Answer("Cli_GetCpuInfo"); }

int Cli_GetCpInfo(S7Object, quelbar::CpInfoRecord* record) {
  const int code = Answer("Cli_GetCpInfo");
  if (code == 0) *record = Script().cpInfo;
  return code;
}

int Cli_ReadSZLList(S7Object, quelbar::SzlListBuffer*, int* itemsCount) {
  return Answer("Cli_ReadSZLList", std::to_string(*itemsCount));
}

int Cli_ReadSZL(S7Object, int id, int index, quelbar::SzlAnswerBuffer* answer, int* size) {
  char shown[32];
  // Id 0x11 with index 0 is logged as "Cli_ReadSZL 0x0011 0".
  std::snprintf(shown, sizeof shown, "0x%04X %d", static_cast<unsigned>(id), index);
  const int code = Answer("Cli_ReadSZL", shown);
  if (code != 0) return code;
  const auto found = Script().szlAnswers.find({id, index});
  // Only id 0x0011 with index 0 has a built-in answer, and a scripted entry for that pair takes
  // precedence over it.
  if (found == Script().szlAnswers.end() && !(id == 0x0011 && index == 0)) return 0x00C00000;  // item not available
  const fake::SzlScript szl = found != Script().szlAnswers.end() ? found->second : fake::ModuleIdentification();
  answer->recordLength = szl.recordLength;
  answer->recordCount = szl.recordCount;
  // Cuts the data to the answer buffer. The reported size is 4 more than the bytes copied, so 28
  // bytes give 32.
  const std::size_t count = std::min(szl.data.size(), sizeof answer->data);
  std::memcpy(answer->data, szl.data.data(), count);
  *size = static_cast<int>(count + 4);
  return 0;
}

int Cli_GetPlcStatus(S7Object, int* status) {
  const int code = Answer("Cli_GetPlcStatus");
  if (code == 0) *status = Script().plcStatus;
  return code;
}

int Cli_GetExecTime(S7Object, int* time) {
  // Unlike the record getters, the time is written and its queue advanced even when the code is an
  // error.
  const int code = Answer("Cli_GetExecTime");
  *time = fake::Next(Script().execTimes, Script().execTime);
  return code;
}

int Cli_GetPduLength(S7Object, int* requested, int* negotiated) {
  *requested = Script().pduRequested;
  *negotiated = Script().pduNegotiated;
  // Called after the outputs are set, so a hook that changes the PDU lengths affects only later
  // calls.
  return Answer("Cli_GetPduLength");
}

int Cli_GetConnected(S7Object, int* connected) {
  const int code = Answer("Cli_GetConnected");
  *connected = fake::Next(Script().connectedFlags, Script().connected);
  return code;
}

int Cli_ErrorText(int error, char* text, int textLength) {
  const int code = Answer("Cli_ErrorText", std::to_string(error));
  if (Script().errorTextFillsBuffer) {
    // Fills the full length without a terminating zero.
    std::memset(text, 'x', static_cast<std::size_t>(textLength));
    return code;
  }
  const auto known = Script().errorTexts.find(error);
  const std::string message = known != Script().errorTexts.end() ? known->second : "text of " + std::to_string(error);
  // strncpy adds no terminator when the message is cut, hence the explicit one below; textLength
  // must be at least 1.
  std::strncpy(text, message.c_str(), static_cast<std::size_t>(textLength - 1));
  text[textLength - 1] = '\0';
  return code;
}

}  // extern "C"
