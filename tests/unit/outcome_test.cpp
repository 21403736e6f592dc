/*
 * Checks how the outcome of a controller request is reported. CheckOutcome returns whether the
 * request succeeded, and the tests look at the three places a result can reach: the host's output,
 * the run's list of failures and the trace. The last test goes through QuerySzlList to show what
 * happens once the run's time is used up.
 */
#include <gtest/gtest.h>

#include "run/controller_requests.h"
#include "run/outcome_check.h"
#include "unit/test_support.h"

using testing_support::CrLf;
using testing_support::ProbeTest;

namespace {

quelbar::Outcome Coded(int code, const std::string& text = "") {
  quelbar::Outcome outcome;
  outcome.code = code;
  outcome.text = text;
  return outcome;
}

class OutcomeTest : public ProbeTest {
 protected:
  // Opens the trace before each test, since most of them compare trace lines, and selects the
  // output form in which failures appear as "# Error:" lines.
  OutcomeTest() {
    EXPECT_TRUE(quelbar::OpenTrace(run));
    run.flavour = quelbar::OutputFlavour::ConText;
  }
  // The default text has a space at each end, which the expected error lines no longer contain.
  bool CheckOutcome(int code, std::string_view name, const std::string& text = " TCP : Connection refused ") {
    return quelbar::CheckOutcome(run, Coded(code, text), name);
  }
};

}  // namespace

TEST_F(OutcomeTest, SuccessIsOnlyTraced) {
  EXPECT_TRUE(CheckOutcome(0, " SZL-Listing "));
  EXPECT_EQ(host.out, "");
  EXPECT_TRUE(run.Output().Failures().empty());
  // On success the name is traced with its outer spaces, hence the two spaces after "SPS"; the
  // failure lines trim it.
  EXPECT_EQ(TraceLines(), std::vector<std::string>{"SPS  SZL-Listing : OK"});
}

TEST_F(OutcomeTest, PositiveCodeGoesToTheDocumentWithTheLibraryText) {
  EXPECT_FALSE(CheckOutcome(0x6F, " Unit Connection "));
  EXPECT_EQ(run.Output().Failures().size(), 1u);
  EXPECT_EQ(host.out, CrLf({"# Error: Unit Connection: SPS TCP : Connection refused"}));
  EXPECT_EQ(TraceLines(), std::vector<std::string>{"SPx Unit Connection --> SPS TCP : Connection refused"});
}

TEST_F(OutcomeTest, NegativeCodesHaveOneFixedText) {
  // The passed text is empty and the code itself is not shown: -1, -5 and the lowest int all read
  // "(-1)".
  for (int code : {-1, -5, INT32_MIN}) EXPECT_FALSE(CheckOutcome(code, "CPU Info", ""));
  EXPECT_EQ(host.out, CrLf({"# Error: CPU Info: SPS Library Error (-1)", "# Error: CPU Info: SPS Library Error (-1)",
                            "# Error: CPU Info: SPS Library Error (-1)"}));
}

TEST_F(OutcomeTest, CheckModeWritesTheFunctionLineInstead) {
  // The keyword in the parameter string changes only the printed line; the failure is still
  // recorded.
  run.parameterString = "plant.prf /Check";
  EXPECT_FALSE(CheckOutcome(0x6F, " Unit Connection"));
  EXPECT_EQ(host.out, CrLf({"* SPS Function.......:   Unit Connection failed..."}));
  EXPECT_EQ(run.Output().Failures().size(), 1u);
}

TEST_F(OutcomeTest, KeywordInOtherLettersIsNoCheckRun) {
  run.parameterString = "plant.prf /check";  // not the keyword
  EXPECT_FALSE(CheckOutcome(0x6F, "Unit Connection"));
  EXPECT_EQ(host.out, CrLf({"# Error: Unit Connection: SPS TCP : Connection refused"}));
}

TEST_F(OutcomeTest, WithTracingOffSuccessHasNoVisibleEffect) {
  quelbar::CloseTrace(run);
  // Written after CloseTrace, so that lines from the opening of the trace cannot be taken for an
  // effect of the check.
  dir.Write("Profiler.Trc", "");
  EXPECT_TRUE(CheckOutcome(0, "Catalog"));
  EXPECT_EQ(host.out, "");
  EXPECT_TRUE(TraceLines().empty());
}

// A request without time left is not made: the run's one road to its deadline.
TEST_F(OutcomeTest, ARequestWithoutTimeLeftEndsTheRequests) {
  run.client = std::make_unique<quelbar::TS7Client>();
  // Exactly 30000 ms after the start already counts as reached. The client exists, so only the
  // deadline can explain why no library call is made.
  host.monotonicMs = run.startMs + 30000;
  EXPECT_THROW(quelbar::QuerySzlList(run), quelbar::DeadlineReached);
  EXPECT_TRUE(fake::CallsTo("Cli_ReadSZLList").empty());
  EXPECT_EQ(host.out, CrLf({"# Error: run deadline of 30 s reached"}));
  ASSERT_EQ(run.Output().Failures().size(), 1u);
  EXPECT_EQ(run.Output().Failures()[0].state, quelbar::State::Critical);
  EXPECT_EQ(TraceLines(), std::vector<std::string>{"SPx run deadline of 30 s reached"});
}
