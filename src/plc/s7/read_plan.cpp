#include "plc/s7/read_plan.h"

#include <utility>

#include "plc/s7/s7_constants.h"

namespace quelbar {

namespace {

constexpr std::size_t kRequestHeader = 10 + 2;  // S7 header, function and item count
constexpr std::size_t kRequestItem = 12;
constexpr std::size_t kAnswerHeader = 12 + 2;  // S7 answer header, function and item count
constexpr std::size_t kAnswerItemHeader = 4;   // return code, transport size, length

}  // namespace

std::size_t MultiReadRequestBytes(std::size_t items) { return kRequestHeader + kRequestItem * items; }

ReadPlan PlanMultiReads(const std::vector<std::size_t>& itemBytes, std::size_t pduLength) {
  ReadPlan plan;
  std::vector<std::size_t> call;
  // Sizes of the open call; its last item's fill byte is counted once another follows.
  std::size_t answer = kAnswerHeader;
  bool lastIsOdd = false;

  for (std::size_t index = 0; index < itemBytes.size(); ++index) {
    const std::size_t bytes = itemBytes[index];
    const std::size_t alone = kAnswerHeader + kAnswerItemHeader + bytes;
    if (alone > pduLength || MultiReadRequestBytes(1) > pduLength) {
      plan.unreadable.push_back(index);
      continue;
    }
    const std::size_t grown = answer + (lastIsOdd ? 1 : 0) + kAnswerItemHeader + bytes;
    const bool fits = call.size() < static_cast<std::size_t>(kS7MaxMultiReadItems) &&
                      MultiReadRequestBytes(call.size() + 1) <= pduLength && grown <= pduLength;
    if (!call.empty() && !fits) {
      plan.calls.push_back(std::move(call));
      call.clear();
      answer = kAnswerHeader;
      lastIsOdd = false;
    }
    answer += (lastIsOdd ? 1 : 0) + kAnswerItemHeader + bytes;
    lastIsOdd = bytes % 2 != 0;
    call.push_back(index);
  }
  if (!call.empty()) plan.calls.push_back(std::move(call));
  return plan;
}

}  // namespace quelbar
