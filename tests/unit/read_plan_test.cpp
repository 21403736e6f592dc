#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "plc/s7/read_plan.h"

using quelbar::MultiReadRequestBytes;
using quelbar::PlanMultiReads;
using quelbar::ReadPlan;
using Sizes = std::vector<std::size_t>;
using Calls = std::vector<std::vector<std::size_t>>;

namespace {

// Bytes of the answer to a multi-read of items of these sizes, as the
// protocol lays it out: the answer header, and per item its header, its
// bytes and a fill byte after an odd item that is not the last.
std::size_t MultiReadAnswerBytes(const Sizes& itemBytes) {
  std::size_t total = 12 + 2;
  for (std::size_t i = 0; i < itemBytes.size(); ++i) {
    total += 4 + itemBytes[i];
    if (itemBytes[i] % 2 != 0 && i + 1 < itemBytes.size()) ++total;
  }
  return total;
}

Sizes BytesOf(const Sizes& items, const std::vector<std::size_t>& call) {
  Sizes bytes;
  for (std::size_t index : call) bytes.push_back(items[index]);
  return bytes;
}

bool Fits(const Sizes& bytes, std::size_t pdu) {
  return bytes.size() <= 20 && MultiReadRequestBytes(bytes.size()) <= pdu && MultiReadAnswerBytes(bytes) <= pdu;
}

// Every item is in exactly one call or listed as unreadable, in order; every
// call fits; an unreadable item does not fit alone; and no call could have
// taken the first item of the next one.
void ExpectSoundAndGreedy(const Sizes& items, std::size_t pdu, const ReadPlan& plan) {
  std::vector<std::size_t> seen;
  for (const auto& call : plan.calls) {
    ASSERT_FALSE(call.empty());
    EXPECT_TRUE(Fits(BytesOf(items, call), pdu));
    seen.insert(seen.end(), call.begin(), call.end());
  }
  for (std::size_t index : plan.unreadable) EXPECT_FALSE(Fits({items[index]}, pdu)) << index;
  seen.insert(seen.end(), plan.unreadable.begin(), plan.unreadable.end());
  std::sort(seen.begin(), seen.end());
  std::vector<std::size_t> all(items.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  EXPECT_EQ(seen, all);
  for (std::size_t c = 0; c + 1 < plan.calls.size(); ++c) {
    for (std::size_t i = 1; i < plan.calls[c].size(); ++i) EXPECT_LT(plan.calls[c][i - 1], plan.calls[c][i]);
    EXPECT_LT(plan.calls[c].back(), plan.calls[c + 1].front());
    std::vector<std::size_t> grown = plan.calls[c];
    grown.push_back(plan.calls[c + 1].front());
    EXPECT_FALSE(Fits(BytesOf(items, grown), pdu)) << "call " << c << " could have taken one more";
  }
}

Calls Consecutive(std::initializer_list<std::size_t> counts) {
  Calls calls;
  std::size_t next = 0;
  for (std::size_t count : counts) {
    calls.emplace_back();
    for (std::size_t i = 0; i < count; ++i) calls.back().push_back(next++);
  }
  return calls;
}

}  // namespace

TEST(MultiReadSizes, RequestAndAnswerWithFillBytes) {
  EXPECT_EQ(MultiReadRequestBytes(1), 24u);
  EXPECT_EQ(MultiReadRequestBytes(19), 240u);
  EXPECT_EQ(MultiReadRequestBytes(20), 252u);
  EXPECT_EQ(MultiReadAnswerBytes({}), 14u);
  EXPECT_EQ(MultiReadAnswerBytes({1}), 19u);        // no fill byte after the last item
  EXPECT_EQ(MultiReadAnswerBytes({1, 1}), 25u);     // one after the first
  EXPECT_EQ(MultiReadAnswerBytes({1, 2, 1}), 31u);
  EXPECT_EQ(MultiReadAnswerBytes({4, 2, 3}), 14u + 8 + 6 + 7);
}

TEST(PlanMultiReads, SmallPduIsBoundByTheRequest) {
  // At 240 a request takes 19 items.
  const Sizes words(50, 2);
  const ReadPlan plan = PlanMultiReads(words, 240);
  EXPECT_EQ(plan.calls, Consecutive({19, 19, 12}));
  EXPECT_TRUE(plan.unreadable.empty());
  ExpectSoundAndGreedy(words, 240, plan);

  const Sizes bits(50, 1);
  EXPECT_EQ(PlanMultiReads(bits, 240).calls, Consecutive({19, 19, 12}));
}

TEST(PlanMultiReads, LargePduIsBoundByTwentyItems) {
  const Sizes mixed = {1, 2, 4, 4, 1, 2, 2, 4, 1, 1, 4, 4, 2, 2, 1, 4, 4, 4, 2, 1, 1, 4, 2, 4, 1,
                       2, 2, 4, 1, 1, 4, 4, 2, 2, 1, 4, 4, 4, 2, 1, 1, 4, 2, 4, 1, 2, 4, 4, 1, 2};
  for (std::size_t pdu : {480u, 960u}) {
    const ReadPlan plan = PlanMultiReads(mixed, pdu);
    EXPECT_EQ(plan.calls, Consecutive({20, 20, 10})) << pdu;
    ExpectSoundAndGreedy(mixed, pdu, plan);
  }
  EXPECT_EQ(PlanMultiReads(Sizes(20, 4), 960).calls, Consecutive({20}));
  EXPECT_EQ(PlanMultiReads(Sizes(21, 4), 960).calls, Consecutive({20, 1}));
}

TEST(PlanMultiReads, FillBytesCountWhereTheAnswerIsTheBound) {
  // Two 100-byte items answer 14 + 2 x 104 = 222 bytes; two 101-byte items 14 + 2 x 105 + 1 fill = 225.
  EXPECT_EQ(PlanMultiReads(Sizes(4, 100), 224).calls, Consecutive({2, 2}));
  EXPECT_EQ(PlanMultiReads(Sizes(4, 101), 224).calls, Consecutive({1, 1, 1, 1}));
  EXPECT_EQ(PlanMultiReads(Sizes(4, 101), 225).calls, Consecutive({2, 2}));
  // No fill byte after the last item: one odd item fills the PDU exactly.
  EXPECT_EQ(PlanMultiReads({101}, 119).calls, Consecutive({1}));
}

TEST(PlanMultiReads, AnItemTooLargeForThePduIsListedAndTheRestRead) {
  const Sizes items = {2, 500, 4, 222, 1};
  const ReadPlan small = PlanMultiReads(items, 240);
  EXPECT_EQ(small.calls, (Calls{{0, 2}, {3}, {4}}));
  EXPECT_EQ(small.unreadable, (std::vector<std::size_t>{1}));
  ExpectSoundAndGreedy(items, 240, small);

  const ReadPlan large = PlanMultiReads(items, 960);
  EXPECT_EQ(large.calls, (Calls{{0, 1, 2, 3, 4}}));
  EXPECT_TRUE(large.unreadable.empty());

  // A PDU too small even for one item's request reads nothing.
  const ReadPlan tiny = PlanMultiReads({1, 2}, 23);
  EXPECT_TRUE(tiny.calls.empty());
  EXPECT_EQ(tiny.unreadable, (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(PlanMultiReads({}, 240).calls.empty());
}

TEST(PlanMultiReads, SoundAndGreedyForMixedSizes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> count(0, 60);
  std::uniform_int_distribution<std::size_t> bytes(1, 300);
  std::uniform_int_distribution<std::size_t> small(1, 4);
  for (int round = 0; round < 300; ++round) {
    Sizes items(count(random));
    const bool large = round % 3 == 0;
    for (std::size_t& size : items) size = large ? bytes(random) : small(random);
    for (std::size_t pdu : {240u, 480u, 960u}) ExpectSoundAndGreedy(items, pdu, PlanMultiReads(items, pdu));
  }
}
