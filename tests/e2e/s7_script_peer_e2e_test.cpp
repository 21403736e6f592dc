// The built probe against the scripted controllers: a run of today's profile
// gets its complete document from them, and the check run shows what their
// lists say, so that later tests can rely on them for what Snap7's server
// cannot be told.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/xml_check.h"
#include "e2e/e2e_support.h"
#include "e2e/s7_script_peer.h"

using e2e::S7ScriptPeer;
using e2e::SzlKey;
using testing_support::TempDir;

namespace {

// The sensor run's document with its four timing values masked.
std::string TimedDocument(const std::string& requestChannel) {
  std::string document = "\r\n<Prtg>\r\n";
  for (const char* channel : {"Pdu Connection-Time", requestChannel.c_str(), "Pdu Disconnect-Time", "Pdu Response-Time"}) {
    document += std::string("\r\n<Result><Channel>") + channel +
                "</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit> mSec</CustomUnit>\r\n<Value>#</Value></Result>\r\n";
  }
  return document + "\r\n<Text>(SPS) Press 7: System Informations / Responses</Text>\r\n\r\n</Prtg>\r\n\r\n";
}

struct ProfileCase {
  const char* name;
  const char* family;
  e2e::ControllerScript (*script)();
  const char* requestChannel;
};

const ProfileCase kProfiles[] = {
    {"Cpu300WithRecentDiagnostics", "S7-300", e2e::Cpu300WithRecentDiagnostics, "Get Szl/Block-Listing"},
    {"Cpu1200RefusingHealth", "S7-1200", e2e::Cpu1200RefusingHealth, "Get Szl-Listing"},
};

// gtest shows a case by its name.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ScriptedController : public ::testing::TestWithParam<ProfileCase> {
 protected:
  TempDir dir;
};

TEST_P(ScriptedController, TodaysProfileGetsItsCompleteDocument) {
  const ProfileCase& c = GetParam();
  S7ScriptPeer peer(c.script());
  dir.Write("plant.prf", e2e::Profile(peer.address(), c.family));
  const auto result = e2e::RunProbe(dir.path(), {"plant.prf"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::vector<long> values;
  EXPECT_EQ(e2e::MaskValues(result.out, values), TimedDocument(c.requestChannel)) << result.out;
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[3], values[0] + values[1] + values[2]);
  EXPECT_TRUE(testing_support::WellFormedXml(result.out));
  // The SZL list is the only list that today's sensor run asks for.
  EXPECT_EQ(peer.szlRequests(), (std::vector<SzlKey>{{0x0000, 0x0000}}));
}

INSTANTIATE_TEST_SUITE_P(Profiles, ScriptedController, ::testing::ValuesIn(kProfiles),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

// The check run's lines of a controller with the scripts' communication limits.
std::string CheckOutput(const std::string& orderCode, const std::string& version, const std::string& stateLine) {
  return "* SPS Catalog.........:  Reading is OK\r\n* SPS Order Code...:  " + orderCode +
         " \r\n* SPS Version.........:  " + version + "\r\n" + stateLine +
         "\r\n* Max PDU Length.:  240 Bytes\r\n* Max Connections.:  16 Users\r\n"
         "* Max MPI Rate......:  187 K-Bps\r\n* Max Bus Rate......:  12000 K-Bps\r\n";
}

TEST(ScriptedControllerCheck, TheCheckRunShowsWhatTheListsSay) {
  S7ScriptPeer peer(e2e::Cpu300WithRecentDiagnostics());
  TempDir dir;
  dir.Write("plant.prf", e2e::Profile(peer.address(), "S7-300"));
  const auto result = e2e::RunProbe(dir.path(), {"plant.prf", "/Check", "Catalog", "Profiler.Prf"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, CheckOutput("1AB2 315-2CD14-0EF0", "3.2.6", "* SPS-State............:  Running"));

  // A 1200 that refuses the run state: the check run names the failed request.
  S7ScriptPeer refusing(e2e::Cpu1200RefusingHealth());
  dir.Write("plant.prf", e2e::Profile(refusing.address(), "S7-1200"));
  const auto refused = e2e::RunProbe(dir.path(), {"plant.prf", "/Check", "Catalog", "Profiler.Prf"});
  EXPECT_EQ(refused.exitCode, 0) << refused.err;
  EXPECT_EQ(refused.out,
            CheckOutput("1AB2 214-1CD40-0EF0", "4.2.3", "* SPS Function.......:  CPU Status failed..."));
  EXPECT_NE(testing_support::ReadFile(dir.File("Profiler.Trc")).find("SPx CPU Status --> SPS CPU : Item not available\r\n"),
            std::string::npos);
  const std::vector<SzlKey> asked = refusing.szlRequests();
  EXPECT_NE(std::find(asked.begin(), asked.end(), SzlKey{0x0424, 0x0000}), asked.end());
}

}  // namespace
