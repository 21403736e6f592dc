#include <gtest/gtest.h>

#include "report/trace_log.h"
#include "run/errors.h"
#include "unit/test_support.h"

using quelbar::CloseTrace;
using quelbar::OpenTrace;
using quelbar::Trace;
using testing_support::ProbeTest;
using testing_support::ReadFile;

using TraceLogTest = ProbeTest;

TEST_F(TraceLogTest, WritesTimeStampedLinesWithCrLf) {
  ASSERT_TRUE(OpenTrace(run));
  Trace(run, "SPS Starting Connection...");
  host.now = {23, 59, 7};
  Trace(run, "  two leading blanks");
  CloseTrace(run);
  EXPECT_EQ(ReadFile(dir.File("Profiler.Trc")),
            "09:05:03 SPS Starting Connection...\r\n23:59:07   two leading blanks\r\n");
}

TEST_F(TraceLogTest, DoesNothingWhileOffAndLeavesAnOldFileAlone) {
  dir.Write("Profiler.Trc", "earlier run\r\n");
  Trace(run, "not traced");
  CloseTrace(run);
  EXPECT_EQ(ReadFile(dir.File("Profiler.Trc")), "earlier run\r\n");
}

TEST_F(TraceLogTest, ATracedRunReplacesTheFile) {
  dir.Write("Profiler.Trc", "earlier run\r\n");
  ASSERT_TRUE(OpenTrace(run));
  Trace(run, "second run");
  CloseTrace(run);
  EXPECT_EQ(ReadFile(dir.File("Profiler.Trc")), "09:05:03 second run\r\n");
}

TEST_F(TraceLogTest, FailsToOpenInAMissingDirectory) {
  run.baseDirectory = dir.File("no-such-directory");
  EXPECT_FALSE(OpenTrace(run));
  Trace(run, "ignored");  // tracing stays off
}

TEST_F(TraceLogTest, AFailedWriteIsAnEscapingError) {
  quelbar::TraceLog log;
  ASSERT_TRUE(log.Open("/dev/full"));
  EXPECT_THROW(log.WriteLine("no room"), quelbar::TraceError);
}
