/*
 * Sets up what a probe test runs in. The ProbeTest constructor resets the fake library and points
 * host and run at one temporary directory. StartConnectedRun then fills a profile, opens the trace
 * in that directory and creates the client, and TraceLines reads the trace file back from it.
 */
#include "unit/test_support.h"

#include <clocale>
#include <cstdlib>

#include "run/errors.h"

namespace testing_support {

std::string CrLf(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\r\n";
  return joined;
}

std::string CrLf(std::initializer_list<std::string> lines) { return CrLf(std::vector<std::string>(lines)); }

void GermanLocale::SetUp() {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
#ifdef QUELBAR_TEST_LOCALES
    // The C library looks for locales under LOCPATH too, so the second setlocale can succeed where
    // the first failed.
    setenv("LOCPATH", QUELBAR_TEST_LOCALES, 1);
#endif
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale on this machine";
  }
}

void GermanLocale::TearDown() { std::setlocale(LC_ALL, "C"); }

void FakeHost::WriteStdout(std::string_view bytes) {
  // Throwing before either append leaves out and writes holding only what was written
  // successfully.
  if (failWrites) throw quelbar::OutputError("cannot write standard output: scripted failure");
  out.append(bytes);
  writes.emplace_back(bytes);
}

ProbeTest::ProbeTest() {
  fake::Reset();
  host.directory = dir.path();
  run.baseDirectory = dir.path();
}

std::vector<std::string> ProbeTest::TraceLines() const {
  const std::string content = ReadFile(dir.File("Profiler.Trc"));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "trace line without CR LF: " << content.substr(start);
      break;
    }
    const std::string line = content.substr(start, end - start);
    // The stamp is nine characters including its blank and must match FakeHost's initial time, so
    // "09:05:03 one" yields "one".
    EXPECT_EQ(line.substr(0, 9), "09:05:03 ") << line;
    lines.push_back(line.substr(9));
    start = end + 2;
  }
  return lines;
}

void ProbeTest::StartConnectedRun(const std::string& family) {
  run.profile.IpAddress = "10.0.0.7";
  run.profile.PlcFamily = family;
  run.profile.Family = quelbar::FamilyNamed(family);
  run.profile.Rack = 0;
  run.profile.Slot = 2;
  run.profile.ConnectionType = 1;
  run.profile.LocalTsap = "02.00";
  run.profile.RemoteTsap = "20.00";
  // A failed ASSERT returns from this helper only: the calling test goes on, with no client
  // created here.
  ASSERT_TRUE(quelbar::OpenTrace(run));
  run.client = std::make_unique<quelbar::TS7Client>();
}

}  // namespace testing_support
