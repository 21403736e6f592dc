// The restart and change decoders from byte tables in the shape real CPUs
// answer (fixtures of our own; the captures' bytes stay out): the protection
// record of 0x0132/0x0232 index 4 before and after a block download, and a
// diagnostic buffer in which a CPU restarted several times. Each table keeps
// its bytes in a buffer of exactly their size, so a read past them shows
// under the sanitizers.
#include "plc/s7/startup_records.h"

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

// ---- the protection record (0x0132 / 0x0232 index 4) ----

// A 40-byte record laid out as CPUs send it: index 4, the three protection
// levels, the selector, the startup switch, a reserved word, the valid word,
// the hardware and the program identifications, then reserved bytes (a CPU
// sends 02 00 first).
Bytes ProtectionRecord(int selectorLevel, int parameterLevel, int validLevel, int selector, int startupSwitch,
                       std::uint16_t valid, const Bytes& hardware, const Bytes& program) {
  Bytes record = {0x00, 0x04, 0x00, static_cast<std::uint8_t>(selectorLevel), 0x00,
                  static_cast<std::uint8_t>(parameterLevel), 0x00, static_cast<std::uint8_t>(validLevel), 0x00,
                  static_cast<std::uint8_t>(selector), 0x00, static_cast<std::uint8_t>(startupSwitch), 0x00, 0x00,
                  static_cast<std::uint8_t>(valid >> 8), static_cast<std::uint8_t>(valid)};
  record.insert(record.end(), hardware.begin(), hardware.end());
  record.insert(record.end(), program.begin(), program.end());
  record.insert(record.end(), {0x02, 0x00});
  record.resize(40, 0x00);
  return record;
}

struct ProtectionCase {
  const char* what;
  Bytes record;
  int selectorLevel, parameterLevel, validLevel, selector, startupSwitch;
  bool valid;
  std::uint32_t hardware, program;
  const char* selectorName;
};

const ProtectionCase kProtections[] = {
    {"RUN-P, level 1, identifications valid",
     ProtectionRecord(1, 0, 1, 2, 0, 0x5656, {0xA1, 0x07, 0x3C, 0x5E}, {0x11, 0x22, 0x9A, 0x0B}), 1, 0, 1, 2, 0, true,
     0xA1073C5E, 0x11229A0B, "RUN-P"},
    {"level 3 set by parameters (a CPU with a password)",
     ProtectionRecord(1, 3, 3, 2, 0, 0x5656, {0x33, 0x01, 0x44, 0x77}, {0x00, 0x00, 0x00, 0x00}), 1, 3, 3, 2, 0, true,
     0x33014477, 0x00000000, "RUN-P"},
    {"RUN, startup switch WRST", ProtectionRecord(2, 0, 2, 1, 2, 0x5656, {1, 2, 3, 4}, {5, 6, 7, 8}), 2, 0, 2, 1, 2,
     true, 0x01020304, 0x05060708, "RUN"},
    {"STOP", ProtectionRecord(1, 0, 1, 3, 1, 0x5656, {1, 2, 3, 4}, {5, 6, 7, 8}), 1, 0, 1, 3, 1, true, 0x01020304,
     0x05060708, "STOP"},
    {"MRES", ProtectionRecord(1, 0, 1, 4, 0, 0x5656, {1, 2, 3, 4}, {5, 6, 7, 8}), 1, 0, 1, 4, 0, true, 0x01020304,
     0x05060708, "MRES"},
    {"selector unknown, identifications not valid",
     ProtectionRecord(1, 0, 1, 0, 0, 0x0000, {0, 0, 0, 0}, {0, 0, 0, 0}), 1, 0, 1, 0, 0, false, 0, 0, "unknown"},
    {"a valid word other than VV", ProtectionRecord(1, 0, 1, 2, 0, 0x5600, {1, 2, 3, 4}, {5, 6, 7, 8}), 1, 0, 1, 2, 0,
     false, 0x01020304, 0x05060708, "RUN-P"},
};

TEST(Protection, DecodesLevelsSelectorAndIdentifications) {
  for (const ProtectionCase& c : kProtections) {
    SCOPED_TRACE(c.what);
    const auto decoded = quelbar::DecodeProtection(Records(40, {c.record}).View());
    ASSERT_TRUE(decoded.ok()) << decoded.problem;
    EXPECT_EQ(decoded.value->selectorLevel, c.selectorLevel);
    EXPECT_EQ(decoded.value->parameterLevel, c.parameterLevel);
    EXPECT_EQ(decoded.value->validLevel, c.validLevel);
    EXPECT_EQ(decoded.value->selector, c.selector);
    EXPECT_EQ(decoded.value->startupSwitch, c.startupSwitch);
    EXPECT_EQ(decoded.value->identificationsValid(), c.valid);
    EXPECT_EQ(decoded.value->hardware, c.hardware);
    EXPECT_EQ(decoded.value->program, c.program);
    EXPECT_EQ(quelbar::SelectorName(decoded.value->selector), c.selectorName);
  }
}

// A block download changes the program's words and leaves the hardware's:
// the shape of the ET 200S CPU's records before and after DB1 went in.
TEST(Protection, ADownloadChangesTheProgramAndNotTheHardware) {
  const Bytes hardware = {0x7E, 0x02, 0xC1, 0x90};
  const auto before = quelbar::DecodeProtection(
      Records(40, {ProtectionRecord(1, 0, 1, 2, 0, 0x5656, hardware, {0x2A, 0x00, 0x13, 0x51})}).View());
  const auto after = quelbar::DecodeProtection(
      Records(40, {ProtectionRecord(1, 0, 1, 2, 0, 0x5656, hardware, {0x8C, 0x03, 0xE4, 0x61})}).View());
  ASSERT_TRUE(before.ok() && after.ok());
  EXPECT_EQ(before.value->hardware, after.value->hardware);
  EXPECT_NE(before.value->program, after.value->program);
  EXPECT_EQ(quelbar::IdentificationText(after.value->program), "8C03 E461");
  EXPECT_EQ(quelbar::IdentificationText(before.value->program), "2A00 1351");
}

TEST(Protection, RefusesWhatNoCpuSends) {
  const Bytes good = ProtectionRecord(1, 0, 1, 2, 0, 0x5656, {1, 2, 3, 4}, {5, 6, 7, 8});
  const struct {
    const char* what;
    Answer answer;
    const char* malformed;
  } cases[] = {
      {"no record", Answer{40, 0, {}}, "no record"},
      {"record too short", Records(23, {Bytes(good.begin(), good.begin() + 23)}), "record of 23 bytes, 24 needed"},
      {"record announced, not read", Answer{40, 1, Bytes(good.begin(), good.begin() + 30)}, "no record"},
      {"selector 5", Records(40, {ProtectionRecord(1, 0, 1, 5, 0, 0x5656, {}, {})}), "mode selector position 5"},
      {"level 4", Records(40, {ProtectionRecord(1, 4, 1, 2, 0, 0x5656, {}, {})}), "protection level 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = quelbar::DecodeProtection(c.answer.View());
    EXPECT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.problem, c.malformed);
  }
  EXPECT_EQ(quelbar::DecodeProtection(SzlView::WithoutHeader()).problem, "answer shorter than its header");
  // A 24-byte record is enough: the reserved bytes after the identifications are not needed.
  EXPECT_TRUE(quelbar::DecodeProtection(Records(24, {Bytes(good.begin(), good.begin() + 24)}).View()).ok());
}

// ---- startups in the diagnostic buffer ----

std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>(value / 10 * 16 + value % 10); }

// An entry as CPUs write it: event ID, priority class, OB (or a mode pair),
// DatID, additional information, then the stamp (20xx, weekday 2).
Bytes Event(std::uint16_t id, std::uint8_t priority, std::uint8_t ob, int month, int day, int hour, int minute,
            int second, int ms) {
  return {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), priority, ob, 0xC7, 0x72, 0x43, 0x04,
          0x08, 0x14, 0x77, 0x14, Bcd(25), Bcd(month), Bcd(day), Bcd(hour), Bcd(minute), Bcd(second), Bcd(ms / 10),
          static_cast<std::uint8_t>((ms % 10) << 4 | 2)};
}

// A buffer of ten entries, newest first, with three startups as a CPU
// enters them: STOP by the programming device (0x4304), STOP to STARTUP
// (0x4301), the request for a warm restart (0x1381, OB 100), STARTUP to RUN
// (0x4302). A real 315's buffer holds this order, twice on one day and once
// weeks later.
Answer RestartedBuffer() {
  return Records(20, {
                         Event(0x4302, 0xFF, 0x68, 3, 2, 8, 15, 40, 512),
                         Event(0x1381, 0x1B, 0x64, 3, 2, 8, 15, 40, 511),
                         Event(0x4301, 0xFF, 0x46, 3, 2, 8, 15, 40, 402),
                         Event(0x4304, 0xFF, 0x84, 3, 2, 8, 15, 40, 250),
                         Event(0x4302, 0xFF, 0x68, 1, 20, 14, 2, 11, 80),
                         Event(0x1381, 0x1B, 0x64, 1, 20, 14, 2, 11, 79),
                         Event(0x4301, 0xFF, 0x46, 1, 20, 14, 2, 11, 1),
                         Event(0x4304, 0xFF, 0x84, 1, 20, 14, 1, 58, 300),
                         Event(0x4302, 0xFF, 0x68, 1, 20, 9, 30, 5, 999),
                         Event(0x1381, 0x1B, 0x64, 1, 20, 9, 30, 5, 998),
                     });
}

double At(int month, int day, int hour, int minute, int second, int ms = 0) {
  return quelbar::EncodeDateTime(2025, month, day, hour, minute, second) + ms / 86400000.0;
}

TEST(BufferEvents, DecodesIdsObsAndStampsNewestFirst) {
  const Answer answer = RestartedBuffer();
  const auto decoded = quelbar::DecodeBufferEvents(answer.View());
  ASSERT_TRUE(decoded.ok()) << decoded.problem;
  ASSERT_EQ(decoded.value->size(), 10u);
  EXPECT_EQ((*decoded.value)[1].eventId, 0x1381);
  EXPECT_EQ((*decoded.value)[1].ob, 100);
  ASSERT_TRUE((*decoded.value)[1].stamp.has_value());
  EXPECT_EQ(quelbar::FormatMoment(*(*decoded.value)[1].stamp), "2025-03-02 08:15");
  EXPECT_NEAR(*(*decoded.value)[9].stamp, At(1, 20, 9, 30, 5, 998), 1e-9);
}

TEST(BufferEvents, StartupRequestsAreTheRestartKinds) {
  const struct {
    std::uint16_t id;
    bool startup;
  } cases[] = {{0x1380, false}, {0x1381, true}, {0x1382, true}, {0x1385, true},
               {0x138D, true},  {0x138E, false}, {0x4301, false}, {0x4302, false}, {0x4304, false}, {0x0000, false}};
  for (const auto& c : cases) EXPECT_EQ(quelbar::IsStartupRequest(c.id), c.startup) << std::hex << c.id;
}

TEST(BufferEvents, RefusesAnswersThatDoNotHoldTheirEntries) {
  EXPECT_EQ(quelbar::DecodeBufferEvents(SzlView::WithoutHeader()).problem, "answer shorter than its header");
  EXPECT_EQ(quelbar::DecodeBufferEvents(Records(19, {Bytes(19, 0)}).View()).problem, "record of 19 bytes, 20 needed");
  const Answer cut{20, 3, Bytes(45, 0)};
  EXPECT_EQ(quelbar::DecodeBufferEvents(cut.View()).problem, "3 records announced, 2 read");
  ASSERT_TRUE(quelbar::DecodeBufferEvents(Answer{20, 0, {}}.View()).ok());
  EXPECT_TRUE(quelbar::DecodeBufferEvents(Answer{20, 0, {}}.View()).value->empty());
}

struct CountCase {
  const char* what;
  double clock;
  std::int64_t window;
  int count;
  bool complete;
  const char* last;  // "" for none
};

const CountCase kCounts[] = {
    {"a day after the last restart, a day's window", At(3, 3, 8, 15, 0), 86400, 1, true, "2025-03-02 08:15"},
    {"the same clock, a 12 h window", At(3, 3, 8, 15, 0), 12 * 3600, 0, true, "2025-03-02 08:15"},
    {"the window's start is the request's stamp: counted", At(3, 2, 9, 15, 40, 511), 3600, 1, true,
     "2025-03-02 08:15"},
    {"a millisecond later: not", At(3, 2, 9, 15, 40, 512), 3600, 0, true, "2025-03-02 08:15"},
    {"on the day of the two early restarts", At(1, 20, 23, 0, 0), 86400, 2, false, "2025-01-20 14:02"},
    {"the window reaches before every entry: at least", At(3, 3, 0, 0, 0), 60 * 86400, 3, false,
     "2025-03-02 08:15"},
    {"a clock before the newest restart: later entries do not count", At(2, 1, 0, 0, 0), 30 * 86400, 2, false,
     "2025-01-20 14:02"},
    {"an entry up to a minute ahead of the clock counts", At(3, 2, 8, 14, 50), 3600, 1, true, "2025-03-02 08:15"},
};

TEST(StartupCount, CountsRequestsWithinTheWindowByTheCpuClock) {
  const Answer answer = RestartedBuffer();
  const auto events = *quelbar::DecodeBufferEvents(answer.View()).value;
  for (const CountCase& c : kCounts) {
    SCOPED_TRACE(c.what);
    const auto counted = quelbar::CountStartups(events, c.clock, c.window);
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(counted->count, c.count);
    EXPECT_EQ(counted->complete, c.complete);
    EXPECT_EQ(counted->last ? quelbar::FormatMoment(*counted->last) : "", c.last);
    ASSERT_TRUE(counted->oldest.has_value());
    EXPECT_EQ(quelbar::FormatMoment(*counted->oldest), "2025-01-20 09:30");
  }
}

TEST(StartupCount, ABufferWithoutStartupsHasNoLastOne) {
  const Answer answer = Records(20, {Event(0x3501, 0x1A, 0x23, 3, 2, 8, 0, 0, 0), Event(0x4562, 0xFF, 0x48, 3, 1, 7, 0, 0, 0)});
  const auto events = *quelbar::DecodeBufferEvents(answer.View()).value;
  const auto counted = quelbar::CountStartups(events, At(3, 2, 9, 0, 0), 86400);
  ASSERT_TRUE(counted.has_value());
  EXPECT_EQ(counted->count, 0);
  EXPECT_FALSE(counted->last.has_value());
  // The buffer reaches back before the window: none in it for certain, and
  // the last startup is older than anything the buffer holds.
  EXPECT_TRUE(counted->complete);
  EXPECT_EQ(quelbar::FormatMoment(*counted->oldest), "2025-03-01 07:00");
  // Without the controller's clock nothing is placed in time.
  EXPECT_FALSE(quelbar::CountStartups(events, 0, 86400).has_value());
}

}  // namespace
