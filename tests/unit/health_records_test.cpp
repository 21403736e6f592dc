// The health decoders from byte tables: well-formed records of each list, and
// answers that are short, empty, oversized or whose record count disagrees
// with the bytes read. Every table keeps its bytes in a buffer of exactly
// their size, so a read past them shows under the sanitizers.
#include "plc/s7/health_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/date_time.h"
#include "unit/szl_answer_fixture.h"

using quelbar::SzlView;

namespace {

using szl_fixture::Answer;
using szl_fixture::Bytes;
using szl_fixture::Records;

// Takes `a` by value and extends that copy, so a caller's record stays as it was and can be joined
// again. Nested calls chain pieces from left to right.
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The tens go to the high four bits and the ones to the low four: 59 gives 5 * 16 + 9 = 0x59.
// Holds for 0 to 99. The range of a date field is not checked, so second 60 becomes 0x60, which a
// case of kRecent relies on.
std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>(value / 10 * 16 + value % 10); }

// A DATE_AND_TIME of 20xx, weekday 1 (the decoder does not check it).
Bytes Stamp(int year, int month, int day, int hour, int minute, int second, int ms) {
  // The milliseconds are three digits over two bytes: 345 gives 0x34, then 0x51, the last digit in
  // the high half and the weekday in the low half. The century is dropped, so 24 and 2024 give the
  // same bytes.
  return {Bcd(year % 100), Bcd(month), Bcd(day), Bcd(hour), Bcd(minute), Bcd(second),
          Bcd(ms / 10), static_cast<std::uint8_t>((ms % 10) << 4 | 1)};
}

// ---- operating mode (0x0424) ----

// Event ID, 0xFF, the mode byte, reserved, start-up info, time stamp.
Bytes ModeRecord(std::uint8_t modes) {
  // Twelve bytes and the eight of the stamp make the 20 of a full record. The mode byte is the
  // fourth, so a record of four bytes can still be decoded.
  return Join({0x43, 0x99, 0xFF, modes, 0, 0, 0, 0, 0x10, 0x02, 0x00, 0x01}, Stamp(24, 3, 9, 10, 11, 12, 345));
}

// The low half of the byte is the current mode and the high half the previous one: 0x48 is current
// 8, previous 4.
struct ModeCase {
  std::uint8_t byte;
  int current;
  int previous;
  bool running;
  const char* name;
};

// The modes 1 to 4 share the name STOP and 5 to 7 the name STARTUP; both 8 and 9 count as running.
// A mode without a name is still decoded and named by its hex digit, so 0xFB gives current 11,
// previous 15 and "mode 0xB".
const ModeCase kModes[] = {
    {0x08, 8, 0, true, "RUN"},        {0x48, 8, 4, true, "RUN"},       {0x78, 8, 7, true, "RUN"},
    {0x89, 9, 8, true, "RUN-REDUNDANT"}, {0x04, 4, 0, false, "STOP"},  {0x84, 4, 8, false, "STOP"},
    {0x01, 1, 0, false, "STOP"},      {0x02, 2, 0, false, "STOP"},     {0x03, 3, 0, false, "STOP"},
    {0x45, 5, 4, false, "STARTUP"},   {0x46, 6, 4, false, "STARTUP"},  {0x47, 7, 4, false, "STARTUP"},
    {0x8A, 10, 8, false, "HOLD"},     {0x8D, 13, 8, false, "DEFECT"},  {0x00, 0, 0, false, "mode 0x0"},
    {0xFB, 11, 15, false, "mode 0xB"}, {0x0C, 12, 0, false, "mode 0xC"}, {0x0E, 14, 0, false, "mode 0xE"},
    {0x0F, 15, 0, false, "mode 0xF"},
};

TEST(CpuMode, DecodesBothModesOfTheModeByte) {
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(testing::Message() << "mode byte 0x" << std::hex << int{c.byte});
    // The temporary answer lives until the end of this full expression, so its bytes are still
    // there while the decoder reads them.
    const auto decoded = quelbar::DecodeCpuMode(Records(20, {ModeRecord(c.byte)}).View());
    ASSERT_TRUE(decoded.ok()) << decoded.problem;
    EXPECT_EQ(decoded.value->current, c.current);
    EXPECT_EQ(decoded.value->previous, c.previous);
    EXPECT_EQ(decoded.value->running(), c.running);
    EXPECT_EQ(quelbar::ModeName(decoded.value->current), c.name);
  }
}

// Unlike ModeName, the description tells the modes behind one name apart: 2 and 4 are both STOP
// there. Mode 6 has no addition here, and a mode without a name reads the same in both.
TEST(CpuMode, DescriptionNamesTheKindOfStopOrStartup) {
  EXPECT_EQ(quelbar::ModeDescription(2), "STOP (memory reset)");
  EXPECT_EQ(quelbar::ModeDescription(4), "STOP (internal)");
  EXPECT_EQ(quelbar::ModeDescription(7), "STARTUP (restart)");
  EXPECT_EQ(quelbar::ModeDescription(6), "STARTUP");
  EXPECT_EQ(quelbar::ModeDescription(8), "RUN");
  EXPECT_EQ(quelbar::ModeDescription(0xC), "mode 0xC");
}

TEST(CpuMode, TakesTheFirstRecordOfAnOversizedAnswer) {
  // Longer records and a second record than the list has: the first counts.
  const Answer answer = Records(24, {Join(ModeRecord(0x48), {1, 2, 3, 4}), Join(ModeRecord(0x04), {0, 0, 0, 0})});
  // The second record holds mode 4, so a decoder that took the last record, or stepped by a fixed
  // 20 bytes instead of the announced 24, would be at risk of another result than 8.
  const auto decoded = quelbar::DecodeCpuMode(answer.View());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value->current, 8);
  // A record of only the four bytes that matter is enough.
  EXPECT_EQ(quelbar::DecodeCpuMode(Records(4, {{0x43, 0x99, 0xFF, 0x04}}).View()).value->current, 4);
}

// ---- answers that cannot hold the record, for every decoder ----

struct MalformedCase {
  const char* name;
  // Built by Records, or by hand as record length, record count and bytes where the count or
  // length is to disagree with the bytes.
  Answer answer;
  // The decoder's whole problem text, compared for equality; a change of its wording has to be
  // made here too.
  const char* reason;
};

// Each answer must give no value, and the case's reason.
template <typename Decode, std::size_t N>
void ExpectMalformed(Decode decode, const MalformedCase (&cases)[N]) {
  for (const MalformedCase& c : cases) {
    // Works for each decoder whose result has ok() and problem, whatever the type of its value.
    // The checks are EXPECT, not ASSERT, so one failing case does not hide those after it.
    const auto decoded = decode(c.answer.View());
    EXPECT_FALSE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.problem, c.reason) << c.name;
  }
}

TEST(CpuMode, MalformedAnswersGiveNoMode) {
  // A full record of 20 bytes, which the cases cut or misdescribe. With 19 bytes left, the one
  // announced record is incomplete and counts as none; a record length of 3 or 0 is refused by the
  // length itself, even with all 20 bytes present.
  const Bytes record = ModeRecord(0x08);
  const MalformedCase cases[] = {
      {"empty", {20, 0, {}}, "no record"},
      {"announced but not read", {20, 1, {}}, "no record"},
      {"record cut", {20, 1, Bytes(record.begin(), record.begin() + 19)}, "no record"},
      {"record too short", {3, 1, {0x43, 0x99, 0xFF}}, "record of 3 bytes, 4 needed"},
      {"zero record length", {0, 1, record}, "record of 0 bytes, 4 needed"},
  };
  ExpectMalformed(quelbar::DecodeCpuMode, cases);
  // This one is a view without an answer behind it, so it cannot stand in the table. Its reason
  // differs from "no record".
  EXPECT_EQ(quelbar::DecodeCpuMode(SzlView::WithoutHeader()).problem, "answer shorter than its header");
}

// ---- OB1's cycle times (0x0222 index 1) ----

// OB1's start information (event class, scan, priority, OB number, two
// reserved bytes, the three INT times, the call time), then al1 to al3.
Bytes Ob1Record(std::uint8_t eventClass, std::uint8_t ob, std::uint16_t last, std::uint16_t shortest,
                std::uint16_t longest) {
  // The words are written high byte first: a longest cycle of 250 becomes 0x00, 0xFA in the bytes
  // 10 and 11, counted from 0. The start information of 12 bytes, the stamp of 8 and the last 8
  // bytes make 28.
  return Join(Join({eventClass, 0x03, 0x01, ob, 0x00, 0x00, static_cast<std::uint8_t>(last >> 8),
                    static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(shortest >> 8),
                    static_cast<std::uint8_t>(shortest), static_cast<std::uint8_t>(longest >> 8),
                    static_cast<std::uint8_t>(longest)},
                   Stamp(24, 3, 9, 10, 11, 12, 345)),
              {0x00, 0x10, 0x00, 0x08, 0, 0, 0, 0});
}

TEST(CycleTimes, ReadsThePreviousAndTheLongestCycle) {
  auto decoded = quelbar::DecodeCycleTimes(Records(28, {Ob1Record(0x11, 1, 12, 3, 250)}).View());
  ASSERT_TRUE(decoded.ok()) << decoded.problem;
  EXPECT_EQ(decoded.value->lastMs, 12);
  // The shortest cycle, 3, lies between the two words read; a decoder off by one word would return
  // it for one of them.
  EXPECT_EQ(decoded.value->longestMs, 250);

  // The highest INT, and an event class 1 that is not "active".
  decoded = quelbar::DecodeCycleTimes(Records(28, {Ob1Record(0x10, 1, 0x7FFF, 0, 0x0102)}).View());
  ASSERT_TRUE(decoded.ok()) << decoded.problem;
  EXPECT_EQ(decoded.value->lastMs, 32767);
  // 0x0102 is 1 * 256 + 2 = 258; with the bytes swapped it would read 513.
  EXPECT_EQ(decoded.value->longestMs, 258);

  // Twelve bytes are enough; more records than one do not matter.
  const Bytes full = Ob1Record(0x11, 1, 7, 1, 9);
  // The twelfth byte is the low byte of the longest cycle, the last one needed. The second record,
  // all 0xFF, could not pass as OB 1's start information, so success shows that it was not judged.
  decoded = quelbar::DecodeCycleTimes(Records(12, {Bytes(full.begin(), full.begin() + 12), Bytes(12, 0xFF)}).View());
  ASSERT_TRUE(decoded.ok()) << decoded.problem;
  EXPECT_EQ(decoded.value->lastMs, 7);
  EXPECT_EQ(decoded.value->longestMs, 9);
}

TEST(CycleTimes, RefusesWhatIsNotOb1sStartInformation) {
  // Cut to 11 bytes it lacks the low byte of the longest cycle. Cut to 20 it still holds the
  // twelve bytes needed, but not the 28 announced, and is refused as well.
  const Bytes record = Ob1Record(0x11, 1, 5, 5, 5);
  // The all-zero record is wrong in both OB number and event class; its reason names the OB, so
  // that check has to come first. The event class is the high half of the first byte: 0x35 is
  // class 3, while 0x10 and 0x11 are both class 1. As a signed INT, 0x8000 is -32768 and 0xFFFF is
  // -1.
  const MalformedCase cases[] = {
      {"another OB", Records(28, {Ob1Record(0x11, 0x0A, 5, 5, 5)}), "start information of OB 10, not OB 1"},
      {"OB1 never started", Records(28, {Bytes(28, 0)}), "start information of OB 0, not OB 1"},
      {"event class 3", Records(28, {Ob1Record(0x35, 1, 5, 5, 5)}), "event class 0x35"},
      {"event class 0", Records(28, {Ob1Record(0x01, 1, 5, 5, 5)}), "event class 0x01"},
      {"negative last cycle", Records(28, {Ob1Record(0x11, 1, 0x8000, 0, 10)}), "negative cycle time"},
      {"negative longest cycle", Records(28, {Ob1Record(0x11, 1, 10, 0, 0xFFFF)}), "negative cycle time"},
      {"record too short", Records(11, {Bytes(record.begin(), record.begin() + 11)}), "record of 11 bytes, 12 needed"},
      {"empty", {28, 0, {}}, "no record"},
      {"announced but cut", {28, 1, Bytes(record.begin(), record.begin() + 20)}, "no record"},
  };
  ExpectMalformed(quelbar::DecodeCycleTimes, cases);
}

// ---- fault LEDs (0x0074 index 0) ----

Bytes Led(std::uint8_t id, std::uint8_t on, std::uint8_t flashing, std::uint8_t rack = 0) {
  // The rack is the first byte of the record but the last parameter, so that the cases of a single
  // CPU can leave it out.
  return {rack, id, on, flashing};
}

std::vector<std::string> LitLeds(const Answer& answer) {
  const auto decoded = quelbar::DecodeSzlFaultLeds(answer.View());
  EXPECT_TRUE(decoded.ok()) << decoded.problem;
  // No expected list holds this marker, so the caller's comparison fails too, and the missing
  // value is not read.
  if (!decoded.ok()) return {"(malformed)"};
  EXPECT_EQ(decoded.value->count(), static_cast<int>(decoded.value->lit.size()));
  return decoded.value->lit;
}

using Names = std::vector<std::string>;

TEST(FaultLeds, CountsTheFaultLedsLitOrFlashing) {
  // A healthy CPU: RUN on, the rest off.
  EXPECT_EQ(LitLeds(Records(4, {Led(0x01, 0, 0), Led(0x04, 1, 0), Led(0x05, 0, 0), Led(0x0B, 0, 0)})), Names{});
  // Lit, flashing at either rate; lamps that are no fault lamps do not count.
  EXPECT_EQ(LitLeds(Records(4, {Led(0x04, 1, 0), Led(0x03, 1, 0), Led(0x0C, 0, 1), Led(0x12, 0, 2), Led(0x06, 1, 0),
                                Led(0x15, 1, 0), Led(0x16, 1, 1), Led(0x80, 1, 0)})),
            (Names{"EXTF", "BUS2F", "IFM1F"}));
  // All ten, listed backwards, come out in the fixed order.
  const std::uint8_t ids[] = {0x13, 0x12, 0x0D, 0x14, 0x0C, 0x0B, 0x08, 0x03, 0x02, 0x01};
  std::vector<Bytes> all;
  // Both state bytes are set, yet each LED must appear once.
  for (std::uint8_t id : ids) all.push_back(Led(id, 1, 1));
  // The fixed order is not that of the IDs: BUS3F is 0x14 but stands before REDF, which is 0x0D.
  EXPECT_EQ(LitLeds(Records(4, all)),
            (Names{"SF", "INTF", "EXTF", "BAF", "BUS1F", "BUS2F", "BUS3F", "REDF", "IFM1F", "IFM2F"}));
}

// The states of the two CPUs are combined: SF is lit on both and listed once, REDF is off on the
// master and flashing on the standby, and that is enough to list it.
TEST(FaultLeds, AnLedOfBothCpusOfARedundantPairCountsOnce) {
  // Rack byte 0xF8: master; 0xF1: standby of rack 1.
  EXPECT_EQ(LitLeds(Records(4, {Led(0x01, 1, 0, 0xF8), Led(0x01, 1, 0, 0xF1), Led(0x0D, 0, 0, 0xF8),
                                Led(0x0D, 0, 1, 0xF1)})),
            (Names{"SF", "REDF"}));
}

TEST(FaultLeds, ReadsOnlyTheAnnouncedRecordsOfRecordsOfAnyLength) {
  // Bytes beyond N_DR's records are no LEDs.
  Answer answer = Records(4, {Led(0x01, 0, 0), Led(0x02, 1, 0)});
  // The bytes of the second record stay in the buffer; if they were read, INTF would be listed.
  answer.recordCount = 1;
  EXPECT_EQ(LitLeds(answer), Names{});
  // Longer records: the first four bytes are the LED's.
  EXPECT_EQ(LitLeds(Records(6, {Join(Led(0x08, 1, 0), {9, 9}), Join(Led(0x01, 0, 0), {1, 1})})), Names{"BAF"});
  // No records: no LED lit.
  EXPECT_EQ(LitLeds({4, 0, {}}), Names{});
  // With no record announced, even a record length of 0 is accepted. An empty LED list is a valid
  // answer, while the decoders that need one record report "no record".
  EXPECT_EQ(LitLeds({0, 0, {}}), Names{});
}

TEST(FaultLeds, MalformedAnswersGiveNoCount) {
  // A list with missing records is refused as a whole, since a count from the rest could be too
  // low. Records read are whole ones: 7 bytes at length 4 are 1 record. An undefined state is
  // refused even for LED 0x04, which is no fault LED, so the states are checked before the LEDs
  // are sorted out.
  const MalformedCase cases[] = {
      {"announced but not read", {4, 3, Join(Led(0x01, 1, 0), Led(0x02, 0, 0))}, "3 records announced, 2 read"},
      {"last record cut", {4, 2, Join(Led(0x01, 1, 0), {0x00, 0x02, 0x00})}, "2 records announced, 1 read"},
      {"record too short", {3, 2, {0, 1, 1, 0, 2, 0}}, "record of 3 bytes, 4 needed"},
      {"undefined on state", Records(4, {Led(0x04, 1, 0), Led(0x01, 2, 0)}), "LED 0x01 in state 0x02/0x00"},
      {"undefined flashing", Records(4, {Led(0x04, 0, 3)}), "LED 0x04 in state 0x00/0x03"},
  };
  ExpectMalformed(quelbar::DecodeSzlFaultLeds, cases);
  EXPECT_FALSE(quelbar::DecodeSzlFaultLeds(SzlView::WithoutHeader()).ok());
}

// ---- free connections (0x0132 index 1) ----

// Index, reserved PG and OS, used PG and OS, configured, established, free,
// used of the free ones, load, then reserved bytes.
Bytes CommunicationRecord(std::uint16_t free) {
  // Seven words stand before the free count, which puts it in the bytes 14 and 15; hence the 16
  // bytes a record needs at least. The neighbouring words hold other numbers, so reading one of
  // them would show.
  return Join({0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 3, 0, 2, static_cast<std::uint8_t>(free >> 8),
               static_cast<std::uint8_t>(free), 0, 0, 0, 30},
              Bytes(20, 0));
}

TEST(FreeConnections, ReadsTheWordFree) {
  EXPECT_EQ(quelbar::DecodeFreeConnections(Records(40, {CommunicationRecord(11)}).View()).value, 11);
  EXPECT_EQ(quelbar::DecodeFreeConnections(Records(40, {CommunicationRecord(0)}).View()).value, 0);
  // The word is unsigned: 0xFFFF is 65535 here, not a negative number as in the cycle times.
  EXPECT_EQ(quelbar::DecodeFreeConnections(Records(40, {CommunicationRecord(0xFFFF)}).View()).value, 65535);
  const Bytes record = CommunicationRecord(6);
  EXPECT_EQ(quelbar::DecodeFreeConnections(Records(16, {Bytes(record.begin(), record.begin() + 16)}).View()).value, 6);
  EXPECT_EQ(quelbar::DecodeFreeConnections(Records(40, {record, CommunicationRecord(99)}).View()).value, 6);

  // The last case has the 16 bytes that matter, but announces a record of 40, so the record counts
  // as incomplete.
  const MalformedCase cases[] = {
      {"record too short", Records(15, {Bytes(record.begin(), record.begin() + 15)}), "record of 15 bytes, 16 needed"},
      {"empty", {40, 0, {}}, "no record"},
      {"announced but cut", {40, 1, Bytes(record.begin(), record.begin() + 16)}, "no record"},
  };
  ExpectMalformed(quelbar::DecodeFreeConnections, cases);
}

// ---- DATE_AND_TIME ----

struct StampCase {
  Bytes bytes;
  // The year has its century: the digits 90 to 99 belong to the 1900s and 00 to 89 to the 2000s,
  // so 0x90 is 1990 and 0x89 is 2089.
  int year, month, day, hour, minute, second, ms;
};

// The last two bytes hold the milliseconds and the weekday: 0x90, 0x67 is 906 ms, and the 7 is
// ignored.
const StampCase kValidStamps[] = {
    {{0x94, 0x02, 0x05, 0x02, 0x01, 0x55, 0x90, 0x67}, 1994, 2, 5, 2, 1, 55, 906},
    {{0x24, 0x12, 0x31, 0x23, 0x59, 0x59, 0x99, 0x94}, 2024, 12, 31, 23, 59, 59, 999},
    {{0x90, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02}, 1990, 1, 1, 0, 0, 0, 0},
    {{0x89, 0x12, 0x31, 0x12, 0x00, 0x00, 0x00, 0x0F}, 2089, 12, 31, 12, 0, 0, 0},  // weekday not checked
    {{0x00, 0x02, 0x29, 0x08, 0x30, 0x00, 0x05, 0x03}, 2000, 2, 29, 8, 30, 0, 50},
    {{0x24, 0x02, 0x29, 0x00, 0x00, 0x00, 0x00, 0x05}, 2024, 2, 29, 0, 0, 0, 0},
};

// Apart from the last two, each stamp has one field wrong and would be valid otherwise. In 0xA5
// the high half is at fault, as it is a digit of the milliseconds; a low half of 0xF passes in
// kValidStamps.
const Bytes kInvalidStamps[] = {
    {0x23, 0x02, 0x29, 0x00, 0x00, 0x00, 0x00, 0x05},  // no 29 February in 2023
    {0x24, 0x13, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05},  // month 13
    {0x24, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05},  // month 0
    {0x24, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05},  // day 0
    {0x24, 0x04, 0x31, 0x00, 0x00, 0x00, 0x00, 0x05},  // 31 April
    {0x24, 0x01, 0x01, 0x24, 0x00, 0x00, 0x00, 0x05},  // hour 24
    {0x24, 0x01, 0x01, 0x00, 0x60, 0x00, 0x00, 0x05},  // minute 60
    {0x24, 0x01, 0x01, 0x00, 0x00, 0x60, 0x00, 0x05},  // second 60
    {0x2A, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05},  // no BCD digit
    {0x24, 0x01, 0x01, 0x00, 0x00, 0x00, 0xA0, 0x05},  // milliseconds: no BCD digit
    {0x24, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xA5},  // last millisecond digit: no BCD digit
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // an unset stamp
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};

std::optional<double> DecodeStamp(const Bytes& table) {
  // Not initialised, and filled by the copy below, so a table has to have exactly eight bytes:
  // fewer would leave some unset, more would write past the end.
  std::array<std::uint8_t, 8> bytes;
  std::copy(table.begin(), table.end(), bytes.begin());
  return quelbar::DecodeS7DateTime(bytes);
}

TEST(S7DateTime, DecodesBcdDigitsToTheMillisecond) {
  for (const StampCase& c : kValidStamps) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    const auto decoded = DecodeStamp(c.bytes);
    ASSERT_TRUE(decoded.has_value());
    const double whole = quelbar::EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
    // A date is a number of days, so milliseconds are divided by the 86400000 of a day. The
    // tolerance of 1e-9 days is about 0.09 ms, fine enough to notice an error of one millisecond.
    EXPECT_NEAR(*decoded, whole + c.ms / 86400000.0, 1e-9);
    EXPECT_GT(*decoded, whole - 1e-9);  // the milliseconds never carry into the next second
  }
}

TEST(S7DateTime, RefusesDigitsAndDatesThatDoNotExist) {
  for (const Bytes& bytes : kInvalidStamps) {
    EXPECT_FALSE(DecodeStamp(bytes).has_value()) << std::hex << int{bytes[0]} << " " << int{bytes[1]} << " "
                                                 << int{bytes[2]} << " ...";
  }
}

// ---- diagnostic buffer (0x01A0) ----

// Event ID, priority class, OB, reserved, two words of additional
// information, the stamp.
Bytes DiagnosticRecord(std::uint16_t eventId, const Bytes& stamp) {
  // The event ID is written high byte first: 0x4302 becomes 0x43, 0x02. The twelve bytes before
  // the stamp and its eight make 20.
  return Join({static_cast<std::uint8_t>(eventId >> 8), static_cast<std::uint8_t>(eventId), 0xFF, 0x48, 0, 0, 0x12,
               0x34, 0, 0, 0, 0},
              stamp);
}

// The controller's clock in the tests: 9 March 2024, 10:30:00.
const double kClock = quelbar::EncodeDateTime(2024, 3, 9, 10, 30, 0);

TEST(DiagnosticEntries, DecodesEventIdsAndStampsNewestFirst) {
  const Answer answer = Records(20, {DiagnosticRecord(0x4302, Stamp(24, 3, 9, 10, 29, 58, 120)),
                                     DiagnosticRecord(0x1381, Bytes(8, 0)),
                                     DiagnosticRecord(0x4304, Stamp(98, 7, 1, 0, 0, 0, 0))});
  // An entry whose stamp cannot be decoded, here the all-zero one, stays in the list without a
  // stamp; it neither spoils the answer nor shifts the others from their places.
  const auto decoded = quelbar::DecodeDiagnosticEntries(answer.View());
  ASSERT_TRUE(decoded.ok()) << decoded.problem;
  ASSERT_EQ(decoded.value->size(), 3u);
  const auto& entries = *decoded.value;
  EXPECT_EQ(entries[0].eventId, 0x4302);
  EXPECT_EQ(quelbar::FormatDate(*entries[0].stamp), "09.03.24");
  EXPECT_EQ(quelbar::FormatTime(*entries[0].stamp), "10:29:58");
  EXPECT_EQ(entries[1].eventId, 0x1381);
  EXPECT_FALSE(entries[1].stamp.has_value());
  EXPECT_EQ(entries[2].eventId, 0x4304);
  EXPECT_EQ(quelbar::FormatDate(*entries[2].stamp), "01.07.98");
}

TEST(DiagnosticEntries, EmptyBufferAndOversizedAnswers) {
  // An empty buffer is a good answer with an empty list, not a missing value.
  EXPECT_EQ(quelbar::DecodeDiagnosticEntries(Answer{20, 0, {}}.View()).value->size(), 0u);
  // Bytes beyond N_DR's records, and records longer than the list's.
  Answer answer = Records(20, {DiagnosticRecord(0x4302, Stamp(24, 3, 9, 10, 0, 0, 0)),
                               DiagnosticRecord(0x4301, Stamp(24, 3, 9, 9, 0, 0, 0))});
  answer.recordCount = 1;
  EXPECT_EQ(quelbar::DecodeDiagnosticEntries(answer.View()).value->size(), 1u);
  const Answer longer = Records(24, {Join(DiagnosticRecord(0x4302, Stamp(24, 3, 9, 10, 0, 0, 0)), {1, 2, 3, 4})});
  const auto decoded = quelbar::DecodeDiagnosticEntries(longer.View());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value->at(0).eventId, 0x4302);
  EXPECT_TRUE(decoded.value->at(0).stamp.has_value());
}

TEST(DiagnosticEntries, MalformedAnswersGiveNoEntries) {
  // The cut case has 39 bytes, which hold one whole record of 20. A record of 12 bytes ends just
  // before the stamp and is refused for its length, whereas a full record with an invalid stamp is
  // kept.
  const Bytes record = DiagnosticRecord(0x4302, Stamp(24, 3, 9, 10, 0, 0, 0));
  const MalformedCase cases[] = {
      // Ten announced, five read: the missing ones could be recent.
      {"fewer read than announced", {20, 10, Join(Join(record, record), Join(Join(record, record), record))},
       "10 records announced, 5 read"},
      {"last record cut", {20, 2, Join(record, Bytes(record.begin(), record.begin() + 19))},
       "2 records announced, 1 read"},
      {"records without a stamp", {12, 1, Bytes(record.begin(), record.begin() + 12)}, "record of 12 bytes, 20 needed"},
  };
  ExpectMalformed(quelbar::DecodeDiagnosticEntries, cases);
  EXPECT_FALSE(quelbar::DecodeDiagnosticEntries(SzlView::WithoutHeader()).ok());
}

struct RecentCase {
  const char* name;
  Bytes stamp;
  // Whether the entry lies in the window from 60 minutes before the clock to one minute after it,
  // both ends included: 09:30:00.000 to 10:31:00.000.
  bool counts;
};

// Around the clock 09.03.24 10:30:00.000.
const RecentCase kRecent[] = {
    {"a minute ago", Stamp(24, 3, 9, 10, 29, 0, 0), true},
    {"exactly 60 minutes ago", Stamp(24, 3, 9, 9, 30, 0, 0), true},
    {"a millisecond more than 60 minutes ago", Stamp(24, 3, 9, 9, 29, 59, 999), false},
    {"yesterday at the same time", Stamp(24, 3, 8, 10, 30, 0, 0), false},
    {"the clock's very second", Stamp(24, 3, 9, 10, 30, 0, 0), true},
    {"within the second after the clock", Stamp(24, 3, 9, 10, 30, 0, 999), true},
    {"a minute after the clock", Stamp(24, 3, 9, 10, 31, 0, 0), true},
    {"a minute and a millisecond after the clock", Stamp(24, 3, 9, 10, 31, 0, 1), false},
    {"a year later", Stamp(25, 3, 9, 10, 29, 0, 0), false},
    {"no valid stamp", Stamp(24, 3, 9, 10, 29, 60, 0), false},
};

TEST(DiagnosticEntries, CountsTheEntriesOfTheLastHourOfTheControllersClock) {
  std::vector<Bytes> records;
  int expected = 0;
  for (const RecentCase& c : kRecent) {
    // Alone in an answer first, so that a failure names its case.
    const Answer one = Records(20, {DiagnosticRecord(0x4302, c.stamp)});
    EXPECT_EQ(quelbar::CountRecentEntries(*quelbar::DecodeDiagnosticEntries(one.View()).value, kClock), c.counts ? 1 : 0)
        << c.name;
    records.push_back(DiagnosticRecord(0x4302, c.stamp));
    // Adds 1 for true; five of the ten cases count.
    expected += c.counts;
  }
  const auto all = quelbar::DecodeDiagnosticEntries(Records(20, records).View());
  // The records are not in order of time: entries that count follow ones that are too old, so the
  // count must not stop at the first entry outside the window.
  EXPECT_EQ(quelbar::CountRecentEntries(*all.value, kClock), expected);
  // With a valid clock, no entries are a count of 0, which differs from the missing count of an
  // invalid clock.
  EXPECT_EQ(quelbar::CountRecentEntries({}, kClock), 0);
}

TEST(DiagnosticEntries, ACountNeedsAControllerClock) {
  // The entry is stamped with the clock itself and counts while the clock is valid, so the results
  // below depend on the clock alone.
  const std::vector<quelbar::DiagnosticEntry> entries = {{0x4302, kClock}};
  EXPECT_EQ(quelbar::CountRecentEntries(entries, kClock), 1);
  // Zero, negative, too large and not finite: each gives no count instead of 0, which would read
  // as "nothing happened". NaN needs care, as every ordered comparison with it is false and a test
  // for "too small or too large" lets it through.
  for (double clock : {0.0, -1.0, 3.0e6, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(quelbar::CountRecentEntries(entries, clock).has_value()) << clock;
  }
}

}  // namespace
