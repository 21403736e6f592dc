// The PRTG document of health items and process values end to end, against
// the simulated controller: byte for byte (timing values masked), as PRTG
// takes it when it creates the channels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/xml_check.h"
#include "e2e/e2e_support.h"

using e2e::PlcSim;
using e2e::RunProbe;
using e2e::XmlResult;
using testing_support::TempDir;

namespace {

// M0.0 1, M0.1 0, MB1 50.
const char* const kContents = "MK 0 01\nMK 1 32\n";

// A running flag, a door switch that must be closed, and a level with both ranges.
const char* const kValueLines =
    "SPS-Value..: M0.0;; Running\r\n"
    "SPS-Value..: M0.1;; Door Closed; ; ; 1:\r\n"
    "SPS-Value..: MB1; BYTE; Level; %; 10:90; ~:95\r\n";

std::string Timing(const std::string& name) { return XmlResult(name, " mSec", "#"); }

class PrtgDocumentEndToEnd : public ::testing::Test {
 protected:
  std::unique_ptr<PlcSim> StartPlc(const std::vector<std::string>& options = {}) {
    dir.Write("contents.txt", kContents);
    std::vector<std::string> all = options;
    all.insert(all.end(), {"--values", dir.File("contents.txt")});
    return std::make_unique<PlcSim>(all);
  }
  // The Xml document of the profile with these lines, its timing values masked.
  std::string Document(const PlcSim& plc, const std::string& lines) {
    dir.Write("plant.prf", e2e::Profile(plc.address(), "S7-300", lines));
    const auto result = RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(testing_support::WellFormedXml(result.out)) << result.out;
    std::vector<long> timings;
    const std::string masked = e2e::MaskValues(result.out, timings, "<CustomUnit> mSec</CustomUnit>\r\n<Value>");
    EXPECT_EQ(timings.size(), 5u) << result.out;
    return masked;
  }
  TempDir dir;
};

// The health channels of a running plcsim, up to the values.
std::string HealthChannels() {
  return XmlResult("CPU Run", "", "1",
                "<LimitMode>1</LimitMode>\r\n<LimitMinError>1</LimitMinError>\r\n"
                "<LimitErrorMsg>CPU not in RUN</LimitErrorMsg>\r\n") +
         XmlResult("Cycle Time", "ms", "0") + XmlResult("Cycle Time Max", "ms", "1") +
         XmlResult("Fault LEDs", "#", "0",
                "<LimitMode>1</LimitMode>\r\n<LimitMaxError>0</LimitMaxError>\r\n"
                "<LimitErrorMsg>Fault LED lit</LimitErrorMsg>\r\n") +
         XmlResult("Free Connections", "#", "14",
                "<LimitMode>1</LimitMode>\r\n<LimitMinWarning>1</LimitMinWarning>\r\n"
                "<LimitWarningMsg>No free connection left</LimitWarningMsg>\r\n") +
         XmlResult("Diagnostic Events", "#", "0");
}

const std::string kDocumentStart = "\r\n<Prtg>\r\n" + Timing("Pdu Connection-Time") + Timing("Get Szl/Block-Listing") +
                                   Timing("Pdu Disconnect-Time") + Timing("Pdu Response-Time");

const std::string kDocumentEnd =
    XmlResult("Failures", "#", "0",
           "<LimitMode>1</LimitMode>\r\n<LimitMaxWarning>0</LimitMaxWarning>\r\n"
           "<LimitWarningMsg>Failures in this scan: see the sensor's message</LimitWarningMsg>\r\n") +
    "\r\n<Text>(SPS) Press 7: System Informations / Responses</Text>\r\n\r\n</Prtg>\r\n\r\n";

}  // namespace

// Health items and values as profiles have written them so far: the limits
// PRTG can take, no messages on the values.
TEST_F(PrtgDocumentEndToEnd, HealthAndValuesKeepTheirDocument) {
  const auto plc = StartPlc();
  EXPECT_EQ(Document(*plc, std::string("SPS-Health.: All\r\n") + kValueLines),
            kDocumentStart + HealthChannels() + Timing("Get Values") + XmlResult("Running", "", "1") +
                XmlResult("Door Closed", "", "0", "<LimitMode>1</LimitMode>\r\n<LimitMinError>1</LimitMinError>\r\n") +
                XmlResult("Level", "%", "50",
                       "<LimitMode>1</LimitMode>\r\n<LimitMinWarning>10</LimitMinWarning>\r\n"
                       "<LimitMaxWarning>90</LimitMaxWarning>\r\n<LimitMaxError>95</LimitMaxError>\r\n") +
                kDocumentEnd);
}
