// The run's deadline on every road: a request that the run's time stops ends
// the run's requests as "run deadline of N s reached" (CRITICAL), wherever it
// stands; the retry and the closing pause never reach beyond it. Time passes
// through the fake's calls and the host's recorded pauses, not the wall clock.
#include <gtest/gtest.h>

#include <map>

#include "run/run_kinds.h"
#include "unit/test_support.h"

using testing_support::ProbeTest;

namespace {

class DeadlineTest : public ProbeTest {
 protected:
  // Each named call takes that many milliseconds of the run's time.
  void Taking(std::map<std::string, std::int64_t> times) {
    fake::Script().onCall = [this, times](const std::string& call) {
      for (const auto& [name, ms] : times) {
        if (call.rfind(name, 0) == 0) host.monotonicMs += ms;
      }
    };
  }
  void Run(const std::string& family, int seconds, const std::string& params = "plant.prf") {
    StartConnectedRun(family);
    run.profile.DeadlineSeconds = seconds;
    run.parameterString = params;
    if (params.find("/Check") != std::string::npos) {
      quelbar::CheckRun(run);
    } else {
      quelbar::SensorRun(run);
    }
    run.Output().Finish();
  }
  std::vector<std::string> FailureTexts() {
    std::vector<std::string> texts;
    for (const quelbar::Failure& failure : run.Output().Failures()) texts.push_back(failure.text);
    return texts;
  }
};

}  // namespace

// A silent controller and a two-second run: the attempt's wait is cut to the
// time left, so its end is the deadline, not the controller's timeout; and no
// retry follows.
TEST_F(DeadlineTest, AConnectionAttemptCutByTheDeadlineIsTheDeadline) {
  fake::Script().connectedFlags = {0};
  fake::Script().results["Cli_ConnectTo"] = {0x6F};
  Taking({{"Cli_ConnectTo", 2000}});
  Run("S7-300", 2);
  EXPECT_EQ(FailureTexts(), std::vector<std::string>{"run deadline of 2 s reached"});
  EXPECT_EQ(run.Output().Failures()[0].state, quelbar::State::Critical);
  EXPECT_EQ(fake::CallsTo("Cli_ConnectTo").size(), 1u);
  EXPECT_TRUE(host.pauses.empty());
  EXPECT_EQ(fake::CallsTo("Cli_SetParam 5 2000").size(), 1u) << "the receive wait is the time left";
}

// The second of two requests that time out: the first was the controller's
// (it had its full wait), the last one the run's deadline.
TEST_F(DeadlineTest, TheLastRequestCutByTheDeadlineIsTheDeadline) {
  fake::Script().results["Cli_ReadSZLList"] = {0x6F};
  fake::Script().results["Cli_ListBlocks"] = {0x6F};
  Taking({{"Cli_ReadSZLList", 3000}, {"Cli_ListBlocks", 2000}});
  Run("S7-300", 5);
  EXPECT_EQ(FailureTexts(),
            (std::vector<std::string>{"SZL-Listing: SPS text of 111", "run deadline of 5 s reached"}));
  EXPECT_EQ(fake::CallsTo("Cli_Disconnect").size(), 1u);
  EXPECT_TRUE(run.Output().Has(quelbar::Entry::Kind::End)) << "the document still ends normally";
}

// With room for the pause and another attempt the run retries; where the
// pause alone would spend the run's time it does not.
TEST_F(DeadlineTest, TheRetryWaitsOnlyWhereTimeIsLeftForIt) {
  const struct {
    std::int64_t firstAttemptMs;
    std::vector<int> pauses;
    std::size_t attempts;
  } cases[] = {
      {500, {2000}, 2},   // 2.5 s left: pause and retry
      {1000, {}, 1},      // exactly 2 s left: the pause would spend them
      {1500, {}, 1},
  };
  for (const auto& c : cases) {
    fake::Reset();
    host.pauses.clear();
    run.startMs = host.monotonicMs;
    fake::Script().connectedFlags = {0, 0};
    fake::Script().results["Cli_ConnectTo"] = {0x6F, 0x6F};
    Taking({{"Cli_ConnectTo", c.firstAttemptMs}});
    Run("S7-300", 3);
    EXPECT_EQ(host.pauses, c.pauses) << c.firstAttemptMs;
    EXPECT_EQ(fake::CallsTo("Cli_ConnectTo").size(), c.attempts) << c.firstAttemptMs;
  }
}

// The clock read is a request like any other: without time left it is not
// made, and the run ends with its deadline rather than the clock's fatal end.
TEST_F(DeadlineTest, NoTimeLeftForTheClockIsTheDeadline) {
  Taking({{"Cli_ConnectTo", 30000}});
  Run("S7-300", 30);
  EXPECT_TRUE(fake::CallsTo("Cli_GetPlcDateTime").empty());
  EXPECT_EQ(FailureTexts(), std::vector<std::string>{"run deadline of 30 s reached"});
  EXPECT_FALSE(run.Output().Has(quelbar::Entry::Kind::Fatal));
  EXPECT_EQ(fake::CallsTo("Cli_Disconnect").size(), 1u);
}

// The check run's module identification follows the clock; without time left
// it is not made, and nothing of the catalog is shown.
TEST_F(DeadlineTest, NoTimeLeftForTheModuleIdentificationIsTheDeadline) {
  Taking({{"Cli_GetPlcDateTime", 30000}});
  Run("S7-300", 30, "plant.prf /Check");
  EXPECT_TRUE(fake::CallsTo("Cli_ReadSZL ").empty());
  EXPECT_EQ(host.out.find("* SPS Catalog"), std::string::npos) << host.out;
  EXPECT_NE(host.out.find("* run deadline of 30 s reached"), std::string::npos) << host.out;
  EXPECT_TRUE(fake::CallsTo("Cli_GetPlcStatus").empty());
}
