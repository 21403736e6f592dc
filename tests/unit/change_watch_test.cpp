// Program and hardware changes across scans: what the first scan records,
// what a changed identification counts and for how long, and the kept file's
// text, which a damaged or foreign file cannot turn into a change.
#include "run/change_watch.h"

#include <gtest/gtest.h>

#include <string>

#include "text/date_time.h"

namespace {

using quelbar::ChangeJudgement;
using quelbar::JudgeIdentifications;
using quelbar::KeptIdentifications;

constexpr std::uint32_t kHardware = 0x7E02C190;
constexpr std::uint32_t kProgram = 0x2A001351;
constexpr std::uint32_t kLoaded = 0x8C03E461;
// The window in seconds, the unit JudgeIdentifications takes it in.
constexpr std::int64_t kDay = 86400;

// All scans lie in December 2026, so a case names only the day and the time.
double At(int day, int hour, int minute, int second = 0) { return quelbar::EncodeDateTime(2026, 12, day, hour, minute, second); }

TEST(ChangeWatch, TheFirstScanRecordsAndCountsNothing) {
  // std::nullopt stands for a controller without kept identifications. With nothing to compare
  // against, both values are taken over as the starting point and not counted as changes.
  const ChangeJudgement first = JudgeIdentifications(std::nullopt, kHardware, kProgram, At(18, 9, 0), kDay);
  EXPECT_TRUE(first.first);
  EXPECT_EQ(first.programChanges, 0);
  EXPECT_EQ(first.hardwareChanges, 0);
  EXPECT_EQ(first.kept.program, kProgram);
  EXPECT_EQ(first.kept.hardware, kHardware);
  EXPECT_TRUE(first.kept.programChanges.empty());
}

// A program load, then scans as time goes on: the change counts until the
// window has passed, by the controller's clock, and the kept identification
// follows the CPU.
TEST(ChangeWatch, AChangeCountsForTheWindowThenClears) {
  const ChangeJudgement first = JudgeIdentifications(std::nullopt, kHardware, kProgram, At(18, 9, 0), kDay);
  // What one scan keeps is handed to the next. Only the program differs here, so the hardware
  // count has to stay at 0.
  const ChangeJudgement loaded = JudgeIdentifications(first.kept, kHardware, kLoaded, At(18, 9, 41), kDay);
  EXPECT_FALSE(loaded.first);
  EXPECT_EQ(loaded.programChanges, 1);
  EXPECT_EQ(loaded.hardwareChanges, 0);
  ASSERT_EQ(loaded.kept.programChanges.size(), 1u);
  EXPECT_EQ(loaded.kept.programChanges[0].was, kProgram);
  EXPECT_EQ(loaded.kept.programChanges[0].now, kLoaded);
  EXPECT_EQ(loaded.kept.program, kLoaded);

  // The end of the window belongs to it. The load was seen on the 18th at 9:41:00, so the 19th at
  // 9:41:00 is exactly 86400 seconds later and still counts, while 86401 seconds no longer do.
  const struct {
    const char* what;
    double clock;
    int counted;
  } later[] = {
      {"a minute later", At(18, 9, 42), 1},
      {"the window's last second", At(19, 9, 41), 1},
      {"a second after the window", At(19, 9, 41, 1), 0},
  };
  for (const auto& scan : later) {
    SCOPED_TRACE(scan.what);
    // Each case starts from the state right after the load, not from the case before it, so the
    // cases do not depend on their order.
    const ChangeJudgement judged = JudgeIdentifications(loaded.kept, kHardware, kLoaded, scan.clock, kDay);
    EXPECT_EQ(judged.programChanges, scan.counted);
    EXPECT_EQ(judged.kept.programChanges.size(), 1u);  // kept, though no longer counted
  }
}

TEST(ChangeWatch, HardwareAndProgramCountApartAndOnlyTheNewestAreKept) {
  std::optional<KeptIdentifications> kept =
      JudgeIdentifications(std::nullopt, kHardware, kProgram, At(1, 0, 0), kDay).kept;
  ChangeJudgement judged;
  // The program changes at every scan, the hardware only once: its value goes up by one at i = 19
  // and stays there at i = 20.
  for (int i = 1; i <= 20; ++i) {
    judged = JudgeIdentifications(kept, kHardware + (i > 18 ? 1u : 0u), kProgram + static_cast<std::uint32_t>(i),
                                  At(1, 0, i), kDay);
    kept = judged.kept;
  }
  EXPECT_EQ(judged.kept.programChanges.size(), quelbar::kKeptChanges);
  // All twenty changes happen within twenty minutes, well inside the window, so it is the limit on
  // kept changes that holds the count down.
  EXPECT_EQ(judged.programChanges, static_cast<int>(quelbar::kKeptChanges));
  EXPECT_EQ(judged.kept.programChanges.back().now, kProgram + 20);
  // The oldest go first. The changes numbered 5 to 20 remain, which makes 16, and the first four
  // were dropped. The hardware change is kept in a list of its own, so the many program changes
  // cannot push it out.
  EXPECT_EQ(judged.kept.programChanges.front().now, kProgram + 5);
  EXPECT_EQ(judged.hardwareChanges, 1);  // changed once, at the 19th scan
}

TEST(ChangeWatch, TheKeptTextReadsBack) {
  const ChangeJudgement first = JudgeIdentifications(std::nullopt, kHardware, kProgram, At(18, 9, 0), kDay);
  // Both values change at once so that both lists have an entry to write. 0xFFFFFFFF is the
  // largest identification and would come back wrong if it passed through a signed 32-bit number.
  // The seven seconds show that the time is not cut to minutes.
  const ChangeJudgement loaded = JudgeIdentifications(first.kept, 0xFFFFFFFF, kLoaded, At(18, 9, 41, 7), kDay);
  const auto read = quelbar::ParseKeptIdentifications(quelbar::KeptIdentificationsText(loaded.kept));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->hardware, 0xFFFFFFFFu);
  EXPECT_EQ(read->program, kLoaded);
  ASSERT_EQ(read->programChanges.size(), 1u);
  EXPECT_DOUBLE_EQ(read->programChanges[0].when, At(18, 9, 41, 7));
  EXPECT_EQ(read->programChanges[0].was, kProgram);
  ASSERT_EQ(read->hardwareChanges.size(), 1u);
  EXPECT_EQ(read->hardwareChanges[0].was, kHardware);
}

TEST(ChangeWatch, TextsThatAreNotOursGiveNothing) {
  // Each text fails for a reason of its own: no JSON, no object, a missing value, or a value of
  // the wrong type or range. 4294967296 is one more than 32 bits hold. The last four have sound
  // identifications but a damaged change list, and that alone rejects the whole text.
  const char* texts[] = {
      "",
      "not json",
      "[]",
      "{}",
      R"({"hardware":1})",
      R"({"hardware":1,"program":-1})",
      R"({"hardware":4294967296,"program":1})",
      R"({"hardware":"1","program":1})",
      R"({"hardware":1,"program":2,"program_changes":{}})",
      R"({"hardware":1,"program":2,"program_changes":[[1.5,1]]})",
      R"({"hardware":1,"program":2,"program_changes":[["x",1,2]]})",
      R"({"hardware":1,"program":2,"hardware_changes":[[1.5,1,-2]]})",
  };
  for (const char* text : texts) EXPECT_FALSE(quelbar::ParseKeptIdentifications(text).has_value()) << text;
  // The change lists may be absent: the two identifications alone are enough.
  EXPECT_TRUE(quelbar::ParseKeptIdentifications(R"({"hardware":1,"program":2})").has_value());
}

TEST(ChangeWatch, OneFilePerControllerThatNoNameLeaves) {
  // Slashes and colons become underscores while dots stay, so a host written like a path still
  // gives a single file name inside the directory. Rack and slot are part of the name because one
  // address can lead to several CPUs.
  const struct {
    const char* host;
    int rack, slot;
    const char* name;
  } cases[] = {
      {"10.0.0.7", 0, 2, "s7-10.0.0.7-0-2.ids"},
      {"10.0.0.7", 0, 3, "s7-10.0.0.7-0-3.ids"},
      {"10.0.0.7:10102", 0, 2, "s7-10.0.0.7_10102-0-2.ids"},
      {"../../etc/passwd", 0, 2, "s7-.._.._etc_passwd-0-2.ids"},
      {"press7.plant.example", 1, 4, "s7-press7.plant.example-1-4.ids"},
  };
  for (const auto& c : cases) {
    const std::string path = quelbar::IdentificationsPath("state", c.host, c.rack, c.slot);
    // The first six characters are "state" and the separator.
    EXPECT_EQ(path.substr(6), c.name);
    // The separator is taken from the path itself, so either platform's passes.
    EXPECT_EQ(path.substr(0, 6), "state" + std::string(1, path[5]));
  }
}

TEST(ChangeWatch, TheWebApiRoadKeepsTheCpuIdPerAddressAndPort) {
  const struct {
    const char* host;
    int port;
    const char* name;
  } cases[] = {
      {"10.0.0.9", 443, "webapi-10.0.0.9-443.cpuid"},
      {"10.0.0.9", 8443, "webapi-10.0.0.9-8443.cpuid"},
      {"../x", 443, "webapi-.._x-443.cpuid"},
  };
  // The port is in the name even when it is 443, so two services at one address never share a kept
  // id.
  for (const auto& c : cases) EXPECT_EQ(quelbar::CpuIdPath("state", c.host, c.port).substr(6), c.name);
  // The ids a CPU answers: another id, other bits; the same id, the same.
  const std::string id = "ZWlmbnJwZmplb3Nwd2l1Y3N3dWE=";
  EXPECT_EQ(quelbar::CpuIdBits(id), quelbar::CpuIdBits(std::string(id)));
  // The two ids differ in a single character near the end, so the bits have to depend on the whole
  // text.
  EXPECT_NE(quelbar::CpuIdBits(id), quelbar::CpuIdBits("ZWlmbnJwZmplb3Nwd2l1Y3N3dWI="));
  EXPECT_NE(quelbar::CpuIdBits(""), quelbar::CpuIdBits(id));
}

}  // namespace
