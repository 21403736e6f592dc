/*
 * Checks that SHA-256 fingerprints are read from plain hex and from colon-separated pairs in
 * either case, and are written back as upper-case pairs with colons. Anything else must give no
 * value at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "plc/network/https_connection.h"

namespace quelbar::net {
namespace {

TEST(HttpsFingerprint, ReadsBothFormsAndWritesOpensslsForm) {
  const std::string colons =
      "8E:CE:01:A1:AA:B3:09:B5:6F:97:9E:71:EE:C2:C5:E7:6E:78:DD:58:AF:0E:2E:5C:14:20:69:B4:12:3D:E7:5A";
  const auto parsed = ParseFingerprint(colons);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)[0], 0x8E);
  EXPECT_EQ((*parsed)[31], 0x5A);
  EXPECT_EQ(FingerprintText(*parsed), colons);
  EXPECT_EQ(ParseFingerprint("8ece01a1aab309b56f979e71eec2c5e76e78dd58af0e2e5c142069b4123de75a"), parsed);
}

TEST(HttpsFingerprint, RejectsWhatIsNotOne) {
  const std::string good = "8ece01a1aab309b56f979e71eec2c5e76e78dd58af0e2e5c142069b4123de75a";
  // A valid text has 64 characters without colons or 95 with them, 32 pairs and 31 separators.
  // Several rows keep a valid length, so a check of the length alone would accept them.
  for (const std::string& text : {
           std::string(),
           good.substr(0, 62),                               // a pair short
           good + "00",                                      // a pair over
           good.substr(0, 63) + "g",                         // not hex
           "8E:CE" + good.substr(4),                         // colons in part
           std::string(95, ':'),                             // only colons
           std::string("8E-CE-01-A1-AA-B3-09-B5-6F-97-9E-71-EE-C2-C5-E7-6E-78-DD-58-AF-0E-2E-5C-14-20-69-B4-12-3D-E7-5A"),
           " " + good.substr(1),
       }) {
    EXPECT_FALSE(ParseFingerprint(text)) << text;
  }
}

}  // namespace
}  // namespace quelbar::net
