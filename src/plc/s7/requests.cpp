/*
 * Makes the single library calls of a run and turns each result code into an Outcome. OpenWindow
 * belongs before a call and fits the receive timeout to the time left; Closed belongs after it and
 * takes the same Window to tell an ordinary failure from one that ran out of time. Both share the
 * client's current timeout and the context's clock. Several requests fill a local record and drop
 * it, because only their outcome is reported.
 */
#include "plc/s7/requests.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "plc/s7/request_shape.h"

namespace quelbar {

namespace {

constexpr std::int32_t kWordLengthByte = 2;
// Both the item's amount and the buffer's size: 16 one-byte elements fill the buffer exactly, so
// the two must change together.
constexpr std::int32_t kAreaBytes = 16;

std::int32_t AreaCode(std::string_view areaWord) {
  if (areaWord == "DigitalInput") return 0x81;
  if (areaWord == "DigitalOutput") return 0x82;
  return 0x83;  // "Merker(s)", the flag memory
}

}  // namespace

bool NotOffered(const Outcome& outcome) {
  // Compares the whole code, so a value with further bits set beside one of these falls to the
  // default.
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

Window OpenWindow(TS7Client& client, RequestContext& context) {
  const std::int64_t left = context.RemainingMs();
  if (left <= 0) return {};
  // The minimum is taken in 64 bits before narrowing, so a long remaining time cannot overflow.
  // With 1200 ms left the wait is 1200 and the window is cut; with 5000 left it is 3000 and is
  // not.
  const auto wait = static_cast<std::int32_t>(std::min<std::int64_t>(kLibraryRecvTimeoutMs, left));
  if (wait != client.RecvTimeout()) client.SetRecvTimeout(wait);
  return {true, wait < kLibraryRecvTimeoutMs};
}

Outcome Judged(TS7Client& client, int code) {
  Outcome outcome;
  outcome.code = code;
  // Negative codes come from the library's bookkeeping and have no text.
  if (code > 0) outcome.text = ErrorText(code);
  outcome.execTime = client.ExecTime();
  return outcome;
}

Outcome OutOfTime(RequestContext& context, Outcome outcome) {
  outcome.outOfTime = true;
  context.TimeSpent();
  return outcome;
}

Outcome Closed(TS7Client& client, RequestContext& context, const Window& window, int code) {
  Outcome outcome = Judged(client, code);
  // All three conditions are needed: a success at the last moment stays a success, and a failure
  // after 500 ms of an 800 ms window still has time left and stays an ordinary failure.
  if (code != 0 && window.cut && context.RemainingMs() <= 0) return OutOfTime(context, std::move(outcome));
  return outcome;
}

Outcome ReadArea(TS7Client& client, RequestContext& context, std::string_view areaWord) {
  std::uint8_t buffer[kAreaBytes] = {};
  MultiReadItem item{};
  item.area = AreaCode(areaWord);
  item.wordLength = kWordLengthByte;
  item.amount = kAreaBytes;
  item.buffer = buffer;
  // The call succeeds when the request went through; whether the controller
  // could read the area is in the item's own result.
  return Request(client, context, [&] {
    const int code = client.ReadMultiVars(&item, 1);
    // The item's result counts only once the call itself has succeeded; otherwise the call's own
    // code is returned.
    return code != 0 ? code : item.result;
  });
}

Outcome ReadSzlList(TS7Client& client, RequestContext& context) {
  const auto list = std::make_unique<SzlListBuffer>();
  int itemsCount = 255;
  return Request(client, context, [&] { return client.ReadSZLList(*list, itemsCount); });
}

Outcome ListBlocks(TS7Client& client, RequestContext& context) {
  BlockCountRecord record{};
  return Request(client, context, [&] { return client.ListBlocks(record); });
}

Reply<OrderCodeRecord> GetOrderCode(TS7Client& client, RequestContext& context) {
  return RequestData(client, context, OrderCodeRecord{},
                     [&](OrderCodeRecord& record) { return client.GetOrderCode(record); });
}

Outcome GetCpuInfo(TS7Client& client, RequestContext& context) {
  CpuInfoRecord record{};
  return Request(client, context, [&] { return client.GetCpuInfo(record); });
}

Reply<CpInfoRecord> GetCpInfo(TS7Client& client, RequestContext& context) {
  return RequestData(client, context, CpInfoRecord{}, [&](CpInfoRecord& record) { return client.GetCpInfo(record); });
}

Reply<int> GetPlcStatus(TS7Client& client, RequestContext& context) {
  return RequestData(client, context, 0, [&](int& status) { return client.GetPlcStatus(status); });
}

SzlView SzlAnswer::View() const {
  if (!hasHeader) return SzlView::WithoutHeader();
  return SzlView(static_cast<std::uint16_t>(recordLength), static_cast<std::uint16_t>(recordCount), data.data(),
                 data.size());
}

Reply<SzlAnswer> ReadSzl(TS7Client& client, RequestContext& context, int id, int index) {
  return RequestData(client, context, SzlAnswer{}, [&](SzlAnswer& answer) {
    const auto buffer = std::make_unique<SzlAnswerBuffer>();
    int size = static_cast<int>(sizeof(SzlAnswerBuffer));
    const int code = client.ReadSZL(id, index, *buffer, size);
    // With fewer than four bytes the answer keeps hasHeader false although the code is 0, and View
    // then reports a list without header.
    if (code == 0 && size >= 4) {
      answer.hasHeader = true;
      answer.recordLength = buffer->recordLength;
      answer.recordCount = buffer->recordCount;
      // The size counts the two header words; what the library says it read is
      // never taken beyond the buffer.
      const int dataSize = std::clamp(size - 4, 0, static_cast<int>(sizeof buffer->data));
      // The length comes from the size read, not from recordLength times recordCount: a size of 44
      // gives 40 bytes. The copy lets the buffer go when the lambda ends.
      answer.data.assign(buffer->data, buffer->data + dataSize);
    }
    return code;
  });
}

Reply<double> GetPlcDateTime(TS7Client& client, RequestContext& context, double clock) {
  return RequestData(client, context, clock, [&](double& value) { return client.GetPlcDateTime(value); });
}

// The argument is evaluated first, so the execution time Judged reads is taken after the
// disconnect.
Outcome Disconnect(TS7Client& client) { return Judged(client, client.Disconnect()); }

}  // namespace quelbar
