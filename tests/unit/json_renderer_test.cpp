/*
 * Checks the JSON form of a run's result, from the complete object down to single numbers. Each
 * test fills a ScanResult through a callback, Render passes it to the shared RenderRun with the
 * JSON flavour, and the returned text and exit code are compared. Whole objects are compared byte
 * for byte, so the order of the keys counts; the encoding test parses the text instead to see what
 * a reader would get.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "report/renderers.h"
#include "unit/sample_runs.h"
#include "unit/test_support.h"

using quelbar::Channel;
using quelbar::ScanResult;
using testing_support::FloatValue;

namespace {

// Fixes the flavour, so the tests differ only in how they fill the result. The pair holds the
// output and the process exit code, which is separate from the exit_code inside the object.
std::pair<std::string, int> Render(const std::function<void(ScanResult&)>& fill) {
  return testing_support::RenderRun(quelbar::OutputFlavour::Json, fill);
}

}  // namespace

TEST(JsonForm, AWatchedRunIsOneObjectOnOneLine) {
  const auto [out, exitCode] = Render(testing_support::FillWatchedRun);
  // Tank Level leads the summary because 4.9 lies above the critical end of 4.8. The "4 more" are
  // the response time of 1033 over its limit of 1000, the two failures and the hint; the note is
  // not counted. The raw strings need the delimiter j because the text itself contains a closing
  // parenthesis followed by a quote.
  EXPECT_EQ(out,
            R"j({"subject":"Press 7","state":"CRITICAL","exit_code":2,)j"
            R"j("summary":"Tank Level is 4.9 (critical 0.2:4.8) (and 4 more)","up":true,"channels":[)j"
            R"j({"name":"Pdu Connection-Time","value":2,"unit":"ms","kind":"timing","state":"OK"},)j"
            R"j({"name":"Get Szl/Block-Listing","value":31,"unit":"ms","kind":"timing","state":"OK"},)j"
            R"j({"name":"Pdu Disconnect-Time","value":0,"unit":"ms","kind":"timing","state":"OK"},)j"
            R"j({"name":"Pdu Response-Time","value":1033,"unit":"ms","kind":"timing","state":"WARNING",)j"
            R"j("warning":"1000","warning_message":"Response time outside the warning range 1000"},)j"
            R"j({"name":"CPU Run","value":1,"unit":"","kind":"count","state":"OK",)j"
            R"j("critical":"1:","critical_message":"CPU not in RUN"},)j"
            R"j({"name":"Cycle Time","value":12,"unit":"ms","kind":"timing","state":"OK"},)j"
            R"j({"name":"Get Values","value":1,"unit":"ms","kind":"timing","state":"OK"},)j"
            R"j({"name":"Tank Level","value":4.9,"unit":"m","kind":"value","state":"CRITICAL",)j"
            R"j("warning":"0.5:4.5","critical":"0.2:4.8"}],)j"
            R"j("failures":[)j"
            R"j({"text":"Profile: SPS-Crit...: \"5:1\" is no range: range start is greater than its end",)j"
            R"j("state":"WARNING"},)j"
            R"j({"text":"Value Far: SPS CPU : Address out of range","state":"WARNING"}],)j"
            R"j("notes":["Health items (SPS-Health.:) are not available for LOGO!"],)j"
            R"j("hints":["line 9 \"SPS-Value.: MW2\" looks like SPS-Value..:"],)j"
            R"j("message":"(SPS) Press 7: System Informations / Responses"})j"
            "\n");
  // A collector reads the verdict from the object: the process ends orderly.
  EXPECT_EQ(exitCode, 0);
}

TEST(JsonForm, RunsThatWereNeverJudged) {
  // The three runs end without channels, and "up" is false in each. A refused connection is
  // CRITICAL with exit_code 2, a rejected profile UNKNOWN with 3.
  const struct {
    const char* name;
    std::function<void(ScanResult&)> fill;
    std::string out;
  } cases[] = {
      {"refused connection", testing_support::FillUnreachedRun,
       R"j({"subject":"Press 9","state":"CRITICAL","exit_code":2,)j"
       R"j("summary":"Unit Connection: SPS TCP : Connection refused","up":false,"channels":[],)j"
       R"j("failures":[{"text":"Unit Connection: SPS TCP : Connection refused","state":"CRITICAL"}],)j"
       R"j("notes":[],"hints":[],"message":"(SPS) Press 9: System Informations / Responses"})j"
       "\n"},
      // The documents stay silent about a rejected profile; this form judges the run, and says why.
      {"rejected profile", testing_support::FillRejectedProfile,
       R"j({"subject":"p.prf","state":"UNKNOWN","exit_code":3,)j"
       R"j("summary":"the profile /etc/quelbar/p.prf is missing or lacks IP-Addr, SPS-Rack or SPS-Slot",)j"
       R"j("up":false,"channels":[],"failures":[{"text":"the profile /etc/quelbar/p.prf is missing or lacks )j"
       R"j(IP-Addr, SPS-Rack or SPS-Slot","state":"UNKNOWN"}],"notes":[],"hints":[],"message":""})j"
       "\n"},
      // PRTG shows a fatal end's text as the sensor's message; here it is the last failure too.
      {"the clock read raised",
       [](ScanResult& r) {
         r.SetSubject("Press 7");
         r.Begin();
         r.AddHint("SPS-Slot...: 40 is no slot of an S7 controller (0 to 31)");
         // The run was marked as connected, yet the expected object still says "up":false once it
         // has ended fatally.
         r.MarkConnected();
         // The one text serves as summary, failure and message. The hint added above accounts for
         // the "(and 1 more)".
         r.EndFatally("Error 1008: SPS Date/Time failed...");
       },
       R"j({"subject":"Press 7","state":"CRITICAL","exit_code":2,)j"
       R"j("summary":"Error 1008: SPS Date/Time failed... (and 1 more)","up":false,"channels":[],)j"
       R"j("failures":[{"text":"Error 1008: SPS Date/Time failed...","state":"CRITICAL"}],"notes":[],)j"
       R"j("hints":["SPS-Slot...: 40 is no slot of an S7 controller (0 to 31)"],)j"
       R"j("message":"Error 1008: SPS Date/Time failed..."})j"
       "\n"},
  };
  for (const auto& c : cases) {
    const auto [out, exitCode] = Render(c.fill);
    EXPECT_EQ(out, c.out) << c.name;
    // The process exit code stays 0 even where the object reports 2 or 3.
    EXPECT_EQ(exitCode, 0) << c.name;
  }
}

// A profile saved in a Windows code page, control characters and quotes in
// its texts: the object stays valid JSON in UTF-8, each text as it was meant.
TEST(JsonForm, EveryTextIsValidJsonInUtf8) {
  const auto [out, exitCode] = Render([](ScanResult& r) {
    // The literal is split after \xFC because a hex escape takes in every hex digit that follows,
    // and "d" is one; the same goes for \xB0 before "C". The outer blanks are expected to
    // disappear from the subject.
    r.SetSubject(" Kessel S\xFC" "d ");
    r.Begin();
    r.MarkConnected();
    r.AddChannel(FloatValue("Temperatur \xB0" "C", 140, "\xB0" "C"));
    r.AddChannel(FloatValue("Tab\there \"q\" \\ \x01", 1));
    // The trailing line end belongs to the input only; the expected failure text stops before it.
    r.AddFailure({"Value F\xFCllstand: SPS CPU : Item not available\r\n", "Value F\xFCllstand"});
    r.End();
  });
  // Parsing is a check in itself, since the library throws on broken JSON and on invalid UTF-8.
  const nlohmann::json object = nlohmann::json::parse(out);
  // The single byte FC becomes the pair C3 BC in UTF-8, as B0 becomes C2 B0 below.
  EXPECT_EQ(object["subject"], "Kessel S\xC3\xBC" "d");
  EXPECT_EQ(object["channels"][0]["name"], "Temperatur \xC2\xB0" "C");
  EXPECT_EQ(object["channels"][0]["unit"], "\xC2\xB0" "C");
  EXPECT_EQ(object["failures"][0]["text"], "Value F\xC3\xBCllstand: SPS CPU : Item not available");
  // Looks at the raw text because parsing would already have undone the escapes.
  EXPECT_NE(out.find(R"j("name":"Tab\there \"q\" \\ \u0001")j"), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
  // The first line feed must be the last character, which keeps the object on one line.
  EXPECT_EQ(out.find('\n'), out.size() - 1);
}

// Floats as the shortest decimal that reads back to the same float, as the
// other forms write them; one that is no number as null.
TEST(JsonForm, ValuesAreJsonNumbers) {
  const auto [out, exitCode] = Render([](ScanResult& r) {
    r.AddChannel(FloatValue("a", 0.1f));
    r.AddChannel(FloatValue("b", -123.321f));
    // JSON has no notation for NaN, so the value has to become null for the object to stay valid.
    r.AddChannel(FloatValue("c", std::numeric_limits<float>::quiet_NaN()));
    r.AddChannel(FloatValue("d", 16777216.0f));
    Channel count = FloatValue("e", 0);
    // Switches the channel to its integer member, so the 0 given to FloatValue is not what gets
    // written. The number is -2^32, which does not fit in 32 bits.
    count.isFloat = false;
    count.integer = -4294967296;
    r.AddChannel(count);
  });
  // The comma after each number makes the match exact: 0.1f widened to double would print more
  // digits and not be found. The float 16777216 keeps its ".0", while the integer has none.
  for (const char* value : {R"("name":"a","value":0.1,)", R"("name":"b","value":-123.321,)",
                            R"("name":"c","value":null,)", R"("name":"d","value":16777216.0,)",
                            R"("name":"e","value":-4294967296,)"}) {
    EXPECT_NE(out.find(value), std::string::npos) << value << " in " << out;
  }
}

class JsonInGermanLocale : public testing_support::GermanLocale {};

// In a German locale, number formatting that follows the locale would write "4,9", and the comma
// would break the object apart.
TEST_F(JsonInGermanLocale, NumbersKeepTheDecimalPoint) {
  const auto [out, exitCode] = Render(testing_support::FillWatchedRun);
  EXPECT_NE(out.find(R"j("name":"Tank Level","value":4.9,)j"), std::string::npos) << out;
}
