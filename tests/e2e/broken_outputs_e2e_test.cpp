// The built probe when its outputs or its profile are broken: a standard
// output that cannot be written or is closed, a trace file whose writes fail,
// a profile that is a directory, cannot be read, or is huge and full of binary
// bytes. The probe must end with the exit code and diagnosis the monitor can
// tell apart, never crash, and keep its memory flat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/xml_check.h"
#include "e2e/e2e_support.h"

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

class BrokenOutputs : public ::testing::Test {
 protected:
  // A controller that refuses at once: a LOGO! (no retry) at a port nobody listens on.
  void WriteRefusedProfile(const std::string& extraLines = "") {
    dir.Write("plant.prf",
              e2e::Profile("127.0.0.1:" + std::to_string(e2e::FreeLoopbackPort()), "LOGO!", extraLines));
  }

  e2e::ProcessResult Run(const std::vector<std::string>& arguments, bool closeStdout = false,
                         const std::string& stdoutPath = "") {
    e2e::ProcessLaunch launch;
    launch.argv = e2e::ProbeCommand();
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.workingDirectory = dir.path();
    launch.timeoutSeconds = 60;
    launch.closeStdout = closeStdout;
    launch.stdoutPath = stdoutPath;
    return e2e::RunProcess(launch);
  }

  TempDir dir;
};

TEST_F(BrokenOutputs, AStandardOutputThatCannotBeWrittenEndsWithExitCodeOne) {
  WriteRefusedProfile();
  const struct {
    const char* name;
    bool closed;
    const char* path;
    std::vector<std::string> arguments;
  } cases[] = {
      {"full, sensor run", false, "/dev/full", {"plant.prf", "Profiler.Prf"}},
      {"full, check run", false, "/dev/full", {"plant.prf", "/Check", "Profiler.Prf"}},
      // Closed: the trace file must not take standard output's place.
      {"closed, sensor run", true, "", {"plant.prf", "Profiler.Prf"}},
      {"closed, check run", true, "", {"plant.prf", "/Check", "Profiler.Prf"}},
  };
  for (const auto& c : cases) {
    const auto result = Run(c.arguments, c.closed, c.path);
    EXPECT_EQ(result.signal, 0) << c.name;
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(result.err.rfind("Quelbar: output error: cannot write standard output: ", 0), 0u)
        << c.name << ": " << result.err;
    const std::string trace = ReadFile(dir.File("Profiler.Trc"));
    EXPECT_EQ(trace.find("<Prtg>"), std::string::npos) << c.name << ": " << trace;
    EXPECT_EQ(trace.find("* SPS"), std::string::npos) << c.name << ": " << trace;
  }
}

// A plugin whose verdict never reached its monitor has given none: UNKNOWN,
// never the state it would have written, and the reason on standard error.
TEST_F(BrokenOutputs, APluginWhoseOutputCannotBeWrittenIsUnknown) {
  WriteRefusedProfile();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"plant.prf"}, {"-H", "127.0.0.1:" + std::to_string(e2e::FreeLoopbackPort())},
        {"-H", "127.0.0.1", "--password", "S3cretPW"}}) {
    e2e::ProcessLaunch launch;
    launch.argv = e2e::ProbeCommand();
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.workingDirectory = dir.path();
    launch.environment = {{"QUELBAR_OUTPUT", "Nagios"}};
    launch.stdoutPath = "/dev/full";
    const auto result = e2e::RunProcess(launch);
    EXPECT_EQ(result.signal, 0) << arguments[0];
    EXPECT_EQ(result.exitCode, 3) << arguments[0];
    EXPECT_NE(result.err.find("cannot write standard output: "), std::string::npos) << arguments[0] << ": " << result.err;
  }
}

TEST_F(BrokenOutputs, ATraceFileThatCannotBeWrittenEndsWithExitCodeOne) {
  WriteRefusedProfile();
  std::filesystem::create_symlink("/dev/full", dir.File("Profiler.Trc"));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"plant.prf", "Profiler.Prf"}, {"plant.prf", "/Check", "Profiler.Prf"}}) {
    const std::string mode = arguments[1];
    bool endedFirst = false;
    const auto result = e2e::RunProbeBesideAPause(dir.path(), arguments, {}, endedFirst);
    EXPECT_EQ(result.signal, 0) << mode;
    EXPECT_EQ(result.exitCode, 1) << mode;
    EXPECT_NE(result.err.find("Quelbar: trace error: cannot write the trace file " +
                              e2e::PathAsTheProbeSeesIt(dir.File("Profiler.Trc"))),
              std::string::npos)
        << result.err;
    // The banner is the first line traced, before anything is written on standard output.
    EXPECT_EQ(result.out, "") << mode;
    EXPECT_TRUE(endedFirst) << mode;  // no pause on this road
  }
}

TEST_F(BrokenOutputs, AProfileThatIsADirectoryIsRejectedSilently) {
  std::filesystem::create_directory(dir.File("plant.prf"));
  bool endedFirst = false;
  const auto result = e2e::RunProbeBesideAPause(dir.path(), {"plant.prf", "Profiler.Prf"}, {}, endedFirst);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_FALSE(std::filesystem::exists(dir.File("Profiler.Trc")));
  EXPECT_TRUE(endedFirst);  // no pause
}

TEST_F(BrokenOutputs, AProfileThatCannotBeReadEndsWithItsPathOnStandardError) {
  std::vector<std::string> command = e2e::ProbeCommand();
  if (command.size() != 1) GTEST_SKIP() << "needs the native probe, not " << command[0];
  WriteRefusedProfile();
  std::filesystem::permissions(dir.File("plant.prf"), std::filesystem::perms::none);
  if (::geteuid() == 0) {
    // Root reads any file: run the probe as an unprivileged user, from a copy
    // in the temporary directory so that the build tree need not be open to it.
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    std::filesystem::copy_file(command[0], dir.File("Quelbar"));
    command = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", dir.File("Quelbar")};
  }
  e2e::ProcessLaunch launch;
  launch.argv = command;
  launch.argv.push_back("plant.prf");
  launch.workingDirectory = dir.path();
  const auto result = e2e::RunProcess(launch);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Quelbar: profile error: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(dir.File("plant.prf")), std::string::npos) << result.err;
}

TEST_F(BrokenOutputs, AHugeBinaryProfileIsReadToItsEndWithFlatMemory) {
  // A small profile first: the memory of an ordinary run.
  WriteRefusedProfile("Description: small\r\n");
  const auto baseline = Run({"plant.prf", "Profiler.Prf"});
  ASSERT_EQ(baseline.exitCode, 0) << baseline.err;

  // 100 MB: the settings, one line of 10 MB, then lines of every byte but the
  // line feed and Ctrl-Z (NUL bytes among them), and the description last.
  {
    std::ofstream file(dir.File("plant.prf"), std::ios::binary | std::ios::app);
    file << "Description: " << std::string(10 << 20, 'x') << "\r\n";
    std::string block;
    for (int i = 0; block.size() < (1 << 20); ++i) {
      const char c = static_cast<char>(i % 256);
      block += (c == '\n' || c == 26) ? '\0' : c;
      if (i % 1000 == 999) block += "\r\n";
    }
    for (int i = 0; i < 90; ++i) file << block;
    file << "\nDescription: end of a huge file\r\n";
  }
  ASSERT_GE(std::filesystem::file_size(dir.File("plant.prf")), 100u << 20);
  const auto result = Run({"plant.prf", "Profiler.Prf"});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(testing_support::WellFormedXml(result.out)) << result.out;
  EXPECT_NE(result.out.find("<Text>(SPS) end of a huge file: System Informations / Responses</Text>"),
            std::string::npos)
      << result.out;
  // A reader that kept the long line or the file would need 10 MB or more.
  // Under AddressSanitizer freed memory stays in quarantine, so only the
  // ordinary build measures the probe's own memory.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(result.peakRssKb, baseline.peakRssKb + 4096)
      << "baseline " << baseline.peakRssKb << " KiB, huge profile " << result.peakRssKb << " KiB";
#endif
  std::cout << "[ memory   ] peak RSS: small profile " << baseline.peakRssKb << " KiB, 100 MB profile "
            << result.peakRssKb << " KiB, read in " << result.seconds << " s\n";
}

}  // namespace
