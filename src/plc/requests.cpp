/*
 * Turns each question to the controller into one call on the client and returns what came of it as
 * an Outcome, or as a Reply when data comes back too. Apart from Disconnect, every request first
 * asks PrepareRequest whether the run has time left; if not, the call is skipped and the outcome
 * is marked notMade. Judged then pairs the result code with its text and the client's execution
 * time, so no other call may use the client in between.
 */
#include "plc/requests.h"

#include <algorithm>
#include <memory>

namespace quelbar::plc {

namespace {

constexpr std::int32_t kWordLengthByte = 2;
// Serves as both the buffer size and the item amount in ReadArea. The two agree only because the
// word length there is one byte; a wider word length needs a larger buffer.
constexpr std::int32_t kAreaBytes = 16;

// Matches whole words, case included. Any other word falls through to the flag memory, so a
// further area needs its own line before the last return.
std::int32_t AreaCode(std::string_view areaWord) {
  if (areaWord == "DigitalInput") return 0x81;
  if (areaWord == "DigitalOutput") return 0x82;
  return 0x83;  // "Merker(s)", the flag memory
}

Outcome NotMade() {
  Outcome outcome;
  outcome.notMade = true;
  return outcome;
}

template <typename Data>
Reply<Data> WithData(Outcome outcome, Data data) {
  Reply<Data> reply;
  // Assigns only the base part of the reply; the data member is separate and is filled next.
  static_cast<Outcome&>(reply) = std::move(outcome);
  reply.data = std::move(data);
  return reply;
}

}  // namespace

bool NotOffered(const Outcome& outcome) {
  // Compares the whole code: 0x00900000 matches, but the same code with any lower bit set goes to
  // the default.
  switch (static_cast<unsigned>(outcome.code)) {
    case 0x00900000:  // CPU : Address out of range
    case 0x00C00000:  // CPU : Item not available
    case 0x01400000:  // CPU : Function not available
    case 0x02300000:  // CLI : function refused by CPU
      return true;
    default:
      return false;
  }
}

bool PrepareRequest(TS7Client& client, RequestContext& context) {
  const std::int64_t left = context.RemainingMs();
  if (left <= 0) return false;
  // The wait is the smaller of the library's timeout and the time left. With 400 ms left and a
  // longer library timeout, the request waits 400 ms at most, so it cannot hold the run far past
  // its end.
  const auto wait = static_cast<std::int32_t>(std::min<std::int64_t>(kLibraryRecvTimeoutMs, left));
  if (wait != client.RecvTimeout()) client.SetRecvTimeout(wait);
  return true;
}

Outcome Judged(TS7Client& client, int code) {
  Outcome outcome;
  outcome.code = code;
  // Negative codes come from the library's bookkeeping and have no text.
  if (code > 0) outcome.text = ErrorText(code);
  outcome.execTime = client.ExecTime();
  return outcome;
}

Outcome ReadArea(TS7Client& client, RequestContext& context, std::string_view areaWord) {
  if (!PrepareRequest(client, context)) return NotMade();
  std::uint8_t buffer[kAreaBytes] = {};
  MultiReadItem item{};
  item.area = AreaCode(areaWord);
  item.wordLength = kWordLengthByte;
  item.amount = kAreaBytes;
  item.buffer = buffer;
  // The buffer is on the stack and the item only points to it, so the call has to finish before
  // this function returns.
  const int code = client.ReadMultiVars(&item, 1);
  // The call succeeds when the request went through; whether the controller
  // could read the area is in the item's own result.
  return Judged(client, code != 0 ? code : item.result);
}

Outcome ReadSzlList(TS7Client& client, RequestContext& context) {
  if (!PrepareRequest(client, context)) return NotMade();
  const auto list = std::make_unique<SzlListBuffer>();
  int itemsCount = 255;
  // The list itself is dropped on return; callers learn only whether the controller answered and
  // how long it took.
  return Judged(client, client.ReadSZLList(*list, itemsCount));
}

Outcome ListBlocks(TS7Client& client, RequestContext& context) {
  if (!PrepareRequest(client, context)) return NotMade();
  BlockCountRecord record{};
  return Judged(client, client.ListBlocks(record));
}

Reply<OrderCodeRecord> GetOrderCode(TS7Client& client, RequestContext& context) {
  if (!PrepareRequest(client, context)) return WithData(NotMade(), OrderCodeRecord{});
  OrderCodeRecord record{};
  // Called in a statement of its own because C++ leaves the order of function arguments open:
  // inside the WithData call, the record could be copied before it was filled.
  const int code = client.GetOrderCode(record);
  return WithData(Judged(client, code), record);
}

Outcome GetCpuInfo(TS7Client& client, RequestContext& context) {
  if (!PrepareRequest(client, context)) return NotMade();
  CpuInfoRecord record{};
  return Judged(client, client.GetCpuInfo(record));
}

Reply<CpInfoRecord> GetCpInfo(TS7Client& client, RequestContext& context) {
  if (!PrepareRequest(client, context)) return WithData(NotMade(), CpInfoRecord{});
  CpInfoRecord record{};
  const int code = client.GetCpInfo(record);
  return WithData(Judged(client, code), record);
}

Reply<int> GetPlcStatus(TS7Client& client, RequestContext& context) {
  if (!PrepareRequest(client, context)) return WithData(NotMade(), 0);
  int status = 0;
  const int code = client.GetPlcStatus(status);
  return WithData(Judged(client, code), status);
}

Reply<SzlAnswer> ReadSzl(TS7Client& client, RequestContext& context, int id, int index) {
  if (!PrepareRequest(client, context)) return WithData(NotMade(), SzlAnswer{});
  const auto buffer = std::make_unique<SzlAnswerBuffer>();
  // Goes in as the room in the buffer and comes back as the bytes read. A returned 44 gives 40
  // data bytes below, and a returned 2 is clamped from -2 to 0.
  int size = static_cast<int>(sizeof(SzlAnswerBuffer));
  const int code = client.ReadSZL(id, index, *buffer, size);
  SzlAnswer answer;
  // After a failure the answer stays empty, so a partly filled buffer never reaches the caller.
  if (code == 0) {
    answer.recordLength = buffer->recordLength;
    answer.recordCount = buffer->recordCount;
    // The size counts the two header words; what the library says it read is
    // never taken beyond the buffer.
    const int dataSize = std::clamp(size - 4, 0, static_cast<int>(sizeof buffer->data));
    answer.data.assign(buffer->data, buffer->data + dataSize);
  }
  return WithData(Judged(client, code), std::move(answer));
}

Reply<double> GetPlcDateTime(TS7Client& client, RequestContext& context, double clock) {
  // The caller's clock value doubles as the fallback: it comes back unchanged when the request is
  // not made.
  if (!PrepareRequest(client, context)) return WithData(NotMade(), clock);
  const int code = client.GetPlcDateTime(clock);
  return WithData(Judged(client, code), clock);
}

// Takes no context and skips the time check, so the connection can still be closed after the run's
// time is spent.
Outcome Disconnect(TS7Client& client) { return Judged(client, client.Disconnect()); }

}  // namespace quelbar::plc
