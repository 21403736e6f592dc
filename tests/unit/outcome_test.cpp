#include <gtest/gtest.h>

#include "report/outcome.h"
#include "unit/test_support.h"

using quelbar::CheckOutcome;
using testing_support::CrLf;
using testing_support::ProbeTest;

class OutcomeTest : public ProbeTest {
 protected:
  OutcomeTest() {
    EXPECT_TRUE(quelbar::OpenTrace(run));
    run.flavour = quelbar::OutputFlavour::ConText;
    fake::Script().errorTexts[0x6F] = " TCP : Connection refused ";
  }
};

TEST_F(OutcomeTest, SuccessIsOnlyTraced) {
  run.errorFlag = true;
  EXPECT_TRUE(CheckOutcome(run, 0, " SZL-Listing "));
  EXPECT_EQ(host.out, "");
  EXPECT_TRUE(run.errorFlag);  // never cleared here
  EXPECT_EQ(TraceLines(), std::vector<std::string>{"SPS  SZL-Listing : OK"});
}

TEST_F(OutcomeTest, PositiveCodeGoesToTheDocumentWithTheLibraryText) {
  EXPECT_FALSE(CheckOutcome(run, 0x6F, " Unit Connection "));
  EXPECT_TRUE(run.errorFlag);
  EXPECT_EQ(host.out, CrLf({"# Error: Unit Connection: SPS TCP : Connection refused"}));
  EXPECT_EQ(TraceLines(), std::vector<std::string>{"SPx Unit Connection --> SPS TCP : Connection refused"});
}

TEST_F(OutcomeTest, NegativeCodesHaveOneFixedText) {
  for (int code : {-1, -5, INT32_MIN}) EXPECT_FALSE(CheckOutcome(run, code, "CPU Info"));
  EXPECT_TRUE(fake::CallsTo("Cli_ErrorText").empty());
  EXPECT_EQ(host.out, CrLf({"# Error: CPU Info: SPS Library Error (-1)", "# Error: CPU Info: SPS Library Error (-1)",
                            "# Error: CPU Info: SPS Library Error (-1)"}));
}

TEST_F(OutcomeTest, CheckModeWritesTheFunctionLineInstead) {
  run.parameterString = "plant.prf /Check";
  EXPECT_FALSE(CheckOutcome(run, 0x6F, " Unit Connection"));
  EXPECT_EQ(host.out, CrLf({"* SPS Function.......:   Unit Connection failed..."}));
  EXPECT_TRUE(run.errorFlag);

  host.out.clear();
  run.parameterString = "plant.prf /check";  // not the keyword
  EXPECT_FALSE(CheckOutcome(run, 0x6F, "Unit Connection"));
  EXPECT_EQ(host.out, CrLf({"# Error: Unit Connection: SPS TCP : Connection refused"}));
}

TEST_F(OutcomeTest, WithTracingOffSuccessHasNoVisibleEffect) {
  quelbar::CloseTrace(run);
  dir.Write("Profiler.Trc", "");
  EXPECT_TRUE(CheckOutcome(run, 0, "Catalog"));
  EXPECT_EQ(host.out, "");
  EXPECT_TRUE(TraceLines().empty());
}
