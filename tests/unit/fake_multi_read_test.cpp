// The fake library's multi-read, which the value reads' tests build on: each
// item gets its own scripted result and data, and the library's limits hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_snap7/fake_snap7.h"
#include "plc/s7/s7_address.h"
#include "plc/s7/s7_constants.h"
#include "plc/s7/snap7_api.h"
#include "plc/s7/value_decoding.h"

namespace q = quelbar;

namespace {

class FakeMultiRead : public ::testing::Test {
 protected:
  // The script and the call record are shared by all tests in the program, so leftovers from an
  // earlier test would otherwise answer here.
  void SetUp() override { fake::Reset(); }

  // Items for the addresses, each over its own buffer of 64 bytes.
  std::vector<q::MultiReadItem> ItemsFor(const std::vector<std::string>& addresses) {
    // 0xEE marks bytes that no read has touched. All buffers are created before any pointer is
    // taken, so the pointers stay valid, but the next ItemsFor call replaces them: use up one set
    // of items before asking for another.
    buffers.assign(addresses.size(), std::vector<std::uint8_t>(64, 0xEE));
    std::vector<q::MultiReadItem> items;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      std::string problem;
      const q::S7Address address = q::ParseS7Address(addresses[i], problem).value();
      // The braces zero the item, so its result is 0 until a read sets it.
      q::MultiReadItem item{};
      item.area = address.area;
      item.wordLength = address.wordLength;
      item.dbNumber = address.dbNumber;
      item.start = address.start;
      item.amount = address.amount;
      item.buffer = buffers[i].data();
      items.push_back(item);
    }
    return items;
  }

  std::vector<std::vector<std::uint8_t>> buffers;
};

}  // namespace

TEST_F(FakeMultiRead, EachItemHasItsOwnResultAndData) {
  // Results and data are matched to the items by position. The second item is refused although
  // data is scripted for it, and the third has five bytes scripted where a DBD takes four.
  fake::Script().itemResults = {0, 0x00C00000, 0, 0};
  fake::Script().itemData = {{0x00, 0x2A}, {0x99, 0x99}, {0x42, 0xF6, 0xA4, 0x5A, 0x77}, {0x01}};
  std::vector<q::MultiReadItem> items = ItemsFor({"MW0", "DB9.DBW0", "DB1.DBD4", "M0.0"});
  ASSERT_EQ(Cli_ReadMultiVars(0, items.data(), 4), 0);

  EXPECT_EQ(items[0].result, 0);
  EXPECT_EQ(items[1].result, 0x00C00000);
  EXPECT_EQ(items[2].result, 0);
  EXPECT_EQ(items[3].result, 0);
  // Six bytes cover the longest value here, four bytes, and two more that must still be 0xEE.
  const auto start = [&](std::size_t i) { return std::vector<std::uint8_t>(buffers[i].begin(), buffers[i].begin() + 6); };
  EXPECT_EQ(start(0), (std::vector<std::uint8_t>{0x00, 0x2A, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(start(1), std::vector<std::uint8_t>(6, 0xEE));  // a refused item gets no data
  EXPECT_EQ(start(2), (std::vector<std::uint8_t>{0x42, 0xF6, 0xA4, 0x5A, 0xEE, 0xEE}));  // only the item's bytes
  EXPECT_EQ(buffers[3][0], 0x01);

  std::string problem;
  // The bytes are a big-endian IEEE 754 single, 0x42F6A45A, so the comparison with 123.321f can be
  // exact.
  EXPECT_EQ(q::DecodeValueBytes(q::ValueType::kReal, buffers[2].data(), 4, problem)->real, 123.321f);
  EXPECT_EQ(fake::Script().readItems.size(), 4u);
  // A refused item is recorded like the others, so its place in the list matches its place in the
  // request.
  EXPECT_EQ(fake::Script().readItems[1].dbNumber, 9);
  EXPECT_EQ(fake::CallsTo("Cli_ReadMultiVars"), std::vector<std::string>{"Cli_ReadMultiVars 131 4"});
}

TEST_F(FakeMultiRead, ResultsAndDataRunOnAcrossCallsButNotThroughAFailedCall) {
  fake::Script().itemResults = {0x00900000, 0};
  fake::Script().itemData = {{}, {0x12}};
  fake::Script().results["Cli_ReadMultiVars"] = {0, 0x6F};
  std::vector<q::MultiReadItem> first = ItemsFor({"MB0"});
  ASSERT_EQ(Cli_ReadMultiVars(0, first.data(), 1), 0);
  EXPECT_EQ(first[0].result, 0x00900000);

  std::vector<q::MultiReadItem> failed = ItemsFor({"MB1"});
  EXPECT_EQ(Cli_ReadMultiVars(0, failed.data(), 1), 0x6F);
  // This 0 is the item's starting value, not a success: when the whole call fails, the items are
  // left alone and the return code is what counts.
  EXPECT_EQ(failed[0].result, 0);
  EXPECT_EQ(buffers[0][0], 0xEE);

  std::vector<q::MultiReadItem> last = ItemsFor({"MB2"});
  ASSERT_EQ(Cli_ReadMultiVars(0, last.data(), 1), 0);
  // The failed call used up no scripted entry, so this read gets the second pair, result 0 and
  // byte 0x12. The call's own results have run out by now, and it then succeeds.
  EXPECT_EQ(last[0].result, 0);
  EXPECT_EQ(buffers[0][0], 0x12);
}

TEST_F(FakeMultiRead, TheLibrarysLimits) {
  fake::Script().pduNegotiated = 240;
  std::vector<q::MultiReadItem> twenty = ItemsFor(std::vector<std::string>(20, "MB0"));
  EXPECT_EQ(Cli_ReadMultiVars(0, twenty.data(), 20), fake::kErrorSizeOverPdu);  // request of 252 bytes
  // Each item adds 12 bytes to the request, so 19 items need 240 bytes and just fit.
  EXPECT_EQ(Cli_ReadMultiVars(0, twenty.data(), 19), 0);

  fake::Script().pduNegotiated = 960;
  // At a PDU of 960 the request of 264 bytes is no obstacle, so it is the limit of 20 items that
  // refuses the 21.
  std::vector<q::MultiReadItem> many = ItemsFor(std::vector<std::string>(21, "MD0"));
  EXPECT_EQ(Cli_ReadMultiVars(0, many.data(), 21), fake::kErrorTooManyItems);
  EXPECT_EQ(Cli_ReadMultiVars(0, many.data(), 20), 0);

  // An answer beyond the PDU: 30 bytes answer 14 + 4 + 30 = 48 bytes; 29
  // bytes and one more byte 14 + 4 + 29 + 1 fill + 4 + 1 = 53.
  std::vector<q::MultiReadItem> block = ItemsFor({"DB1.DBB0", "MB0"});
  // Changes the amount directly to get an answer of a chosen size; the 64-byte buffer has room for
  // it.
  block[0].amount = 30;
  fake::Script().pduNegotiated = 47;
  EXPECT_EQ(Cli_ReadMultiVars(0, block.data(), 1), fake::kErrorSizeOverPdu);
  fake::Script().pduNegotiated = 48;
  EXPECT_EQ(Cli_ReadMultiVars(0, block.data(), 1), 0);
  // An odd length is filled up to an even one when another item follows. The last item's single
  // byte gets no fill, so the answer is 53 bytes and not 54.
  block[0].amount = 29;
  fake::Script().pduNegotiated = 52;
  EXPECT_EQ(Cli_ReadMultiVars(0, block.data(), 2), fake::kErrorSizeOverPdu);
  fake::Script().pduNegotiated = 53;
  EXPECT_EQ(Cli_ReadMultiVars(0, block.data(), 2), 0);

  // A timer or counter area always reads with its own word length.
  std::vector<q::MultiReadItem> timer = ItemsFor({"T3"});
  // Set wrong on purpose: the call succeeds and corrects the word length in the caller's own item.
  timer[0].wordLength = q::kS7WordByte;
  ASSERT_EQ(Cli_ReadMultiVars(0, timer.data(), 1), 0);
  EXPECT_EQ(timer[0].wordLength, q::kS7WordTimer);
}
