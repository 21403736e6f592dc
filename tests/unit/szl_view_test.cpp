// The view of one SZL answer: what exists when the header, the record count
// and the bytes read disagree.
#include "plc/s7/szl_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using quelbar::SzlAnswerBuffer;
using quelbar::SzlView;

namespace {

struct CountCase {
  const char* name;
  std::uint16_t recordLength;
  std::uint16_t declared;
  std::size_t bytes;
  std::size_t complete;  // records wholly inside the bytes
  std::size_t exist;     // of those, within N_DR
};

const CountCase kCountCases[] = {
    {"AsAnnounced", 4, 3, 12, 3, 3},
    {"EmptyAnswer", 4, 0, 0, 0, 0},
    {"AnnouncedButNotRead", 4, 3, 0, 0, 0},
    {"LastRecordCut", 4, 3, 11, 2, 2},
    {"MoreBytesThanAnnounced", 4, 2, 16, 4, 2},
    {"MoreAnnouncedThanRead", 20, 10, 100, 5, 5},
    {"ZeroRecordLength", 0, 5, 40, 0, 0},
    {"RecordLongerThanTheBytes", 40, 1, 39, 0, 0},
    {"HighestCounts", 0xFFFF, 0xFFFF, 0xFFFF, 1, 1},
};

class SzlViewCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(SzlViewCounts, ARecordExistsOnlyWithinNdrAndTheBytesRead) {
  const CountCase& c = GetParam();
  const std::vector<std::uint8_t> bytes(c.bytes, 0x5A);
  const SzlView view(c.recordLength, c.declared, bytes.data(), bytes.size());
  EXPECT_TRUE(view.hasHeader());
  EXPECT_EQ(view.completeRecords(), c.complete);
  EXPECT_EQ(view.records(), c.exist);
  EXPECT_EQ(view.allDeclaredRecordsRead(), c.complete >= c.declared);
  for (std::size_t r = 0; r < c.exist; ++r) EXPECT_EQ(view.Record(r), bytes.data() + r * c.recordLength);
  EXPECT_EQ(view.Record(c.exist), nullptr);
  EXPECT_FALSE(view.Byte(c.exist, 0).has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, SzlViewCounts, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST(SzlView, FieldsAreBigEndianAndEndAtTheRecordLength) {
  // Two records of three bytes; the second starts right after the first.
  const std::vector<std::uint8_t> bytes = {0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF};
  const SzlView view(3, 2, bytes.data(), bytes.size());
  EXPECT_EQ(view.Word(0, 0), 0x1234);
  EXPECT_EQ(view.Word(0, 1), 0x3456);
  EXPECT_EQ(view.Word(1, 1), 0xCDEF);
  EXPECT_EQ(view.Byte(1, 2), 0xEF);
  // A field past the record's end would read the next record: it does not exist.
  EXPECT_FALSE(view.Word(0, 2).has_value());
  EXPECT_FALSE(view.Byte(0, 3).has_value());
  EXPECT_FALSE(view.Word(1, 2).has_value());
  EXPECT_FALSE(view.Word(0, static_cast<std::size_t>(-1)).has_value());

  const std::vector<std::uint8_t> single = {0x7F};
  const SzlView oneByte(1, 1, single.data(), single.size());
  EXPECT_EQ(oneByte.Byte(0, 0), 0x7F);
  EXPECT_FALSE(oneByte.Word(0, 0).has_value());
}

TEST(SzlView, AnAnswerWithoutHeaderHasNothing) {
  const SzlView view = SzlView::WithoutHeader();
  EXPECT_FALSE(view.hasHeader());
  EXPECT_EQ(view.records(), 0u);
  EXPECT_FALSE(view.Byte(0, 0).has_value());
  const SzlView noBytes(4, 1, nullptr, 100);
  EXPECT_EQ(noBytes.recordBytes(), 0u);
  EXPECT_EQ(noBytes.records(), 0u);
}

}  // namespace
