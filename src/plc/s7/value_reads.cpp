/*
 * Reads a list of addresses in planned batches and files each result under its address's position.
 * The plan speaks in indices into `addresses`, which also index `reads.items`, while the items
 * handed to the client are numbered within their own call.
 */
#include "plc/s7/value_reads.h"

#include "plc/s7/read_plan.h"
#include "plc/s7/request_shape.h"
#include "plc/s7/requests.h"

namespace quelbar {

ValueReads ReadValues(TS7Client& client, RequestContext& context, const std::vector<S7Address>& addresses) {
  ValueReads reads;
  reads.items.resize(addresses.size());
  std::vector<std::size_t> itemBytes;
  for (const S7Address& address : addresses) itemBytes.push_back(static_cast<std::size_t>(address.bytes));
  const ReadPlan plan = PlanMultiReads(itemBytes, static_cast<std::size_t>(client.PduLength()));
  for (std::size_t unreadable : plan.unreadable) reads.items[unreadable].fits = false;

  for (const std::vector<std::size_t>& call : plan.calls) {
    ValueReads::Call made;
    made.items = call;
    std::vector<MultiReadItem> items(call.size());
    for (std::size_t i = 0; i < call.size(); ++i) {
      const S7Address& address = addresses[call[i]];
      // The buffer must have its full size before its pointer goes into the item, and neither it
      // nor `reads.items` may be resized until the call is done.
      reads.items[call[i]].bytes.assign(static_cast<std::size_t>(address.bytes), 0);
      MultiReadItem& item = items[i];
      item.area = address.area;
      item.wordLength = address.wordLength;
      item.dbNumber = address.dbNumber;
      item.start = address.start;
      item.amount = address.amount;
      item.buffer = reads.items[call[i]].bytes.data();
    }
    made.outcome = Request(client, context,
                           [&] { return client.ReadMultiVars(items.data(), static_cast<int>(items.size())); });
    for (std::size_t i = 0; i < call.size(); ++i) {
      ItemRead& read = reads.items[call[i]];
      // A failed or timed-out call gives its code and text to all its items, and their own results
      // are not looked at.
      if (made.outcome.code != 0 || made.outcome.outOfTime) {
        read.code = made.outcome.code;
        read.text = made.outcome.text;
      } else if (items[i].result != 0) {
        read.code = items[i].result;
        read.text = ErrorText(items[i].result);
      }
    }
    const bool stopped = made.outcome.outOfTime;
    reads.calls.push_back(std::move(made));
    // Items of the calls not made keep code 0 and empty bytes, so the code alone does not show
    // that an item was read.
    if (stopped) break;
  }
  return reads;
}

}  // namespace quelbar
