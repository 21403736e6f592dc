// How a list of values is split into Cli_ReadMultiVars calls. Each call takes
// at most kS7MaxMultiReadItems items, and both its request and the
// controller's answer must fit the negotiated PDU (S7 header included, the
// ISO-on-TCP framing not):
//
//   request  10 + 2 + 12 per item
//   answer   12 + 2 + (4 + the item's bytes) per item, plus one fill byte after
//            every item of odd length but the last
//
// Items are taken greedily in their order, so the values keep the order of the
// profile and the calls are as few as that order allows. An item whose answer
// alone exceeds the PDU (only a long string of bytes could) is not put in any
// call: it is listed as unreadable at this PDU for the caller to report. Such
// an item would need Cli_ReadArea's splitting over several telegrams, which the
// value reads do not do.
#pragma once

#include <cstddef>
#include <vector>

namespace quelbar {

struct ReadPlan {
  std::vector<std::vector<std::size_t>> calls;  // indices into the items, ascending
  std::vector<std::size_t> unreadable;          // items that fit no call at this PDU
};

// itemBytes: the bytes each item answers (S7Address::bytes).
ReadPlan PlanMultiReads(const std::vector<std::size_t>& itemBytes, std::size_t pduLength);

// Bytes of the request of a multi-read of this many items.
std::size_t MultiReadRequestBytes(std::size_t items);

}  // namespace quelbar
