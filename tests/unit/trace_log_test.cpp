#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "report/trace_log.h"
#include "run/errors.h"
#include "run/platform.h"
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

// An earlier trace file is written over in place and cut after the first
// line, or made anew where it cannot be cut: whichever way, only this run's
// lines are left.
TEST_F(TraceLogTest, AnEarlierFileKeepsOnlyThisRunsLines) {
  const std::string longer(5000, 'x');
  const struct {
    const char* name;
    bool cuttable;
    int lines;
    const char* expected;
  } cases[] = {
      {"longer file, two lines", true, 2, "09:05:03 one\r\n09:05:03 two\r\n"},
      {"longer file, nothing traced", true, 0, ""},
      {"cannot be cut, two lines", false, 2, "09:05:03 one\r\n09:05:03 two\r\n"},
      {"cannot be cut, one line", false, 1, "09:05:03 one\r\n"},
  };
  for (const auto& c : cases) {
    dir.Write("Profiler.Trc", longer);
    const quelbar::FileOverwrite refusing{quelbar::kHostFileOverwrite.openExisting,
                                          [](std::FILE*, long) { return false; }};
    ASSERT_TRUE(run.trace.Open(quelbar::TracePath(run), c.cuttable ? &quelbar::kHostFileOverwrite : &refusing))
        << c.name;
    const char* texts[] = {"one", "two"};
    for (int i = 0; i < c.lines; ++i) Trace(run, texts[i]);
    CloseTrace(run);
    EXPECT_EQ(ReadFile(dir.File("Profiler.Trc")), c.expected) << c.name;
  }
}

TEST_F(TraceLogTest, OnlyARegularFileIsWrittenOver) {
  // /dev/full is no regular file: it is opened as a new trace file would be,
  // and its refusal is the run's.
  quelbar::TraceLog log;
  ASSERT_TRUE(log.Open("/dev/full", &quelbar::kHostFileOverwrite));
  EXPECT_THROW(log.WriteLine("no room"), quelbar::TraceError);
  EXPECT_EQ(quelbar::kHostFileOverwrite.openExisting(dir.File("no-such-file")), nullptr);
}

#if !defined(_WIN32)
// The trace holds what the controller said: a new trace file is made for the
// probe's user alone, whatever the umask of the monitor that starts it.
TEST_F(TraceLogTest, ANewTraceFileIsTheUsersAlone) {
  const mode_t previous = ::umask(0);
  const bool opened = OpenTrace(run);
  ::umask(previous);
  ASSERT_TRUE(opened);
  Trace(run, "one");
  CloseTrace(run);
  struct stat info {};
  ASSERT_EQ(::stat(quelbar::TracePath(run).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}
#endif
