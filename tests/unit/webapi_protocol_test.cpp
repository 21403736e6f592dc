/*
 * Checks the text side of the controller's Web API: calls written as a JSON-RPC list, answers
 * matched back to those calls, and results decoded into plain values. A body goes through
 * DecodeBulk, which gives one answer slot per call, and a Decode function then reads the result in
 * a slot. Decoders return either a value or a problem, and Split checks that pairing before a test
 * compares them. Many cases feed odd input, such as foreign ids, deep nesting or numbers out of
 * range, and expect a named problem instead of an exception.
 */
#include "plc/webapi/webapi_protocol.h"
#include "plc/webapi/webapi_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace webapi = quelbar::webapi;
using quelbar::ValueType;
using webapi::CallAnswer;
using webapi::Json;

namespace {

// QUELBAR_TEST_DATA must be a string literal, since it is joined with the folder name at compile
// time. Binary mode keeps the bytes as stored, so line ends do not change between platforms. A
// missing file is reported and then read as an empty text.
std::string Fixture(const std::string& name) {
  std::ifstream file(QUELBAR_TEST_DATA "/webapi/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The result of a single answer read through the bulk decoder, as a run gets it.
Json ResultOf(const std::string& body) {
  // One call is expected, so there is one slot, and at(0) throws if the decoder did not keep to
  // that.
  const webapi::BulkAnswer bulk = webapi::DecodeBulk(body, 1);
  EXPECT_TRUE(bulk.ok()) << bulk.problem;
  EXPECT_TRUE(bulk.answers.at(0).ok()) << webapi::ErrorText(bulk.answers.at(0));
  return webapi::JsonOf(bulk.answers.at(0).result);
}

// Depth counts the brackets around each other: Nested(2) is [[]].
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A decoder's value, with its problem handed to `problem`: value and reason
// checked side by side.
template <typename T>
std::optional<T> Split(const quelbar::Decoded<T>& decoded, std::string& problem) {
  // A decoder must give a value exactly when it gives no problem; both together, or neither, fails
  // here for each decoder a test passes through. The problem is then overwritten even when empty,
  // so a text left from an earlier call cannot pass for a new one.
  EXPECT_EQ(decoded.value.has_value(), decoded.problem.empty()) << decoded.problem;
  problem = decoded.problem;
  return decoded.value;
}

}  // namespace

// ---- Bodies ----

TEST(WebApiBulkBody, WritesCompactCallsNumberedFromOneInOrder) {
  // The ping has an empty params text, and the body then leaves the params member out instead of
  // writing an empty one. The quotes inside the variable name must come out escaped.
  const std::string body = webapi::BulkBody({{"Api.Ping", ""}, webapi::ReadCall("\"Line 3\".Speed[2]")});
  EXPECT_EQ(body,
            R"([{"jsonrpc":"2.0","method":"Api.Ping","id":1},)"
            R"({"jsonrpc":"2.0","method":"PlcProgram.Read","params":{"var":"\"Line 3\".Speed[2]"},"id":2}])");
  EXPECT_EQ(webapi::BulkBody({}), "[]");
}

TEST(WebApiBulkBody, ReplacesInvalidUtf8InsteadOfThrowing) {
  std::string body;
  ASSERT_NO_THROW(body = webapi::BulkBody({webapi::ReadCall("m\xFFx")}));
  // The byte FF can never occur in UTF-8. It becomes the replacement character U+FFFD, bytes EF BF
  // BD, and the characters around it stay.
  EXPECT_NE(body.find("m\xEF\xBF\xBDx"), std::string::npos) << body;
  EXPECT_TRUE(Json::accept(body));
}

// The calls with params write them as the controller's API names them.
TEST(WebApiBulkBody, WritesTheParamsOfEachCallWithParams) {
  const struct {
    webapi::Call call;
    const char* method;
    const char* params;
  } kCases[] = {
      {webapi::ReadCall("\"DB\".x"), "PlcProgram.Read", R"({"var":"\"DB\".x"})"},
      {webapi::ReadLedsCall(49), "Modules.ReadLeds", R"({"hwid":49})"},
      {webapi::IdentificationCall(49), "Modules.ReadIdentificationMaintenance",
       R"({"hwid":49,"number":0,"type":"actual"})"},
      {webapi::BrowseDiagnosticsCall("en-US", 50), "DiagnosticBuffer.Browse",
       R"({"count":50,"filters":{"attributes":["short_text"],"mode":"include"},"language":"en-US"})"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.call.method, c.method);
    // The keys in the params come out in alphabetical order, count before filters before language,
    // whatever the order in which the call was put together.
    EXPECT_EQ(webapi::BulkBody({c.call}),
              std::string(R"([{"jsonrpc":"2.0","method":")") + c.method + R"(","params":)" + c.params + R"(,"id":1}])");
  }
}

// The login body is built in the secret by hand: byte for byte what a Json
// of the same call writes, for every kind of character a password may hold.
TEST(WebApiLoginBody, IsWhatAJsonOfTheCallWrites) {
  const struct {
    const char* user;
    const char* password;
  } kCases[] = {
      {"monitor", "S3cretPW"},
      {"monitor", "p\"w\\1"},
      {"m\xC3\xBCller", "\xE2\x82\xAC uro\t\r\n\b\f\x01\x1F\x7F/"},
      {"monitor", ""},
      {"", "\xF0\x9F\x94\x91 key"},
  };
  for (const auto& test : kCases) {
    const quelbar::Secret body = webapi::LoginBody(test.user, quelbar::Secret(std::string_view(test.password)));
    const Json call = {{"jsonrpc", "2.0"}, {"method", "Api.Login"},
                       {"params", {{"user", test.user}, {"password", test.password}}}, {"id", 1}};
    // The outer members are spelled out because the body puts jsonrpc first and id last, which a
    // Json with sorted keys would not do. Only the params come from dump(), and sorting puts
    // password before user there.
    const std::string expected = "[" + std::string(R"({"jsonrpc":"2.0","method":"Api.Login","params":)") +
                                 call["params"].dump() + R"(,"id":1})" + "]";
    EXPECT_EQ(body.Reveal(), expected) << test.password;
    EXPECT_TRUE(Json::accept(body.Reveal())) << test.password;
  }
}

TEST(WebApiLoginBody, ReplacesInvalidUtf8) {
  // C3 opens a two-byte character that the bracket does not complete, so it gives one replacement.
  // ED A0 80 would be a surrogate, which UTF-8 forbids, and gives one replacement for each of its
  // three bytes.
  const quelbar::Secret body = webapi::LoginBody("m\xFFx", quelbar::Secret(std::string_view("\xC3(\xED\xA0\x80")));
  EXPECT_EQ(body.Reveal(), R"([{"jsonrpc":"2.0","method":"Api.Login","params":{"password":")"
                           "\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                           R"(","user":"m)" "\xEF\xBF\xBD" R"(x"},"id":1}])");
  EXPECT_TRUE(Json::accept(body.Reveal()));
}

// ---- Matching answers to calls ----

TEST(WebApiBulk, MatchesShuffledAnswersByTheirIdsWhateverTheirSpelling) {
  // Five calls are declared but the last has no answer in the fixture. Its slot must still exist
  // and say Missing, so that callers can index by call.
  const webapi::BulkAnswer bulk = webapi::DecodeBulk(Fixture("health_bulk_shuffled.json"), 5);
  ASSERT_TRUE(bulk.ok()) << bulk.problem;
  ASSERT_EQ(bulk.answers.size(), 5u);
  EXPECT_EQ(webapi::JsonOf(bulk.answers[0].result), "Run");  // id "1", "jsonRpc", answered second
  EXPECT_TRUE(webapi::JsonOf(bulk.answers[1].result).is_object());
  EXPECT_TRUE(webapi::JsonOf(bulk.answers[2].result).contains("timestamp"));
  EXPECT_EQ(bulk.answers[3].kind, CallAnswer::Kind::Error);  // no jsonrpc member at all
  EXPECT_EQ(bulk.answers[3].errorCode, webapi::kPermissionDenied);
  EXPECT_EQ(bulk.answers[4].kind, CallAnswer::Kind::Missing);
  EXPECT_EQ(webapi::ErrorText(bulk.answers[4]), "no answer");
}

TEST(WebApiBulk, FallsBackToPositionsWhenIdsAreNotTheCallsOwnOrRepeat) {
  struct Case {
    const char* name;
    const char* body;
  };
  // Ids are used only when they can be trusted as a set: present, distinct and within 1 to the
  // number of calls. One bad id drops them for the whole list. In the row with a lone id 2, that
  // answer therefore goes to call 1, because it stands first.
  const Case cases[] = {
      {"the same foreign id twice", R"([{"id":"Kx81PqZe","result":"stop"},{"id":"Kx81PqZe","result":[]}])"},
      {"the same own id twice", R"([{"id":2,"result":"stop"},{"id":2,"result":[]}])"},
      {"an id beyond the calls", R"([{"id":1,"result":"stop"},{"id":9,"result":[]}])"},
      {"one answer without id", R"([{"id":2,"result":"stop"},{"result":[]}])"},
      {"a negative id", R"([{"id":-1,"result":"stop"},{"id":1,"result":[]}])"},
  };
  for (const Case& c : cases) {
    const webapi::BulkAnswer bulk = webapi::DecodeBulk(c.body, 2);
    ASSERT_TRUE(bulk.ok()) << c.name;
    EXPECT_EQ(webapi::JsonOf(bulk.answers[0].result), "stop") << c.name;
    EXPECT_TRUE(webapi::JsonOf(bulk.answers[1].result).is_array()) << c.name;
  }
}

TEST(WebApiBulk, ALoneErrorWithoutOneOfOurIdsAnswersEveryCall) {
  for (const std::string& body :
       {Fixture("bulk_refused.json"), std::string(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700}})")}) {
    // Three calls went out and a single error came back whose id names none of them, as when the
    // whole list was refused. Each slot gets a copy of the error, so no call looks merely
    // unanswered.
    const webapi::BulkAnswer bulk = webapi::DecodeBulk(body, 3);
    ASSERT_TRUE(bulk.ok()) << body;
    for (const CallAnswer& answer : bulk.answers) EXPECT_EQ(answer.kind, CallAnswer::Kind::Error) << body;
  }
  EXPECT_EQ(webapi::ErrorText(webapi::DecodeBulk(Fixture("bulk_refused.json"), 3).answers[2]),
            "error 4 (NO RESOURCES)");
  // An error that names its call answers that call only.
  const webapi::BulkAnswer named = webapi::DecodeBulk(R"([{"id":2,"error":{"code":200}}])", 3);
  // With a usable id the same kind of lone error stays with its call: id 2 fills the second slot
  // and leaves its neighbours Missing.
  EXPECT_EQ(named.answers[0].kind, CallAnswer::Kind::Missing);
  EXPECT_EQ(named.answers[1].errorCode, 200);
  EXPECT_EQ(named.answers[2].kind, CallAnswer::Kind::Missing);
}

TEST(WebApiBulk, ASingleObjectAnswersTheFirstCall) {
  // A success is not spread as a refusal is: the foreign id a1 falls back to position one, and the
  // second call stays without an answer.
  const webapi::BulkAnswer bulk = webapi::DecodeBulk(R"({"jsonrpc":"2.0","id":"a1","result":true})", 2);
  ASSERT_TRUE(bulk.ok());
  EXPECT_EQ(webapi::JsonOf(bulk.answers[0].result), true);
  EXPECT_EQ(bulk.answers[1].kind, CallAnswer::Kind::Missing);
}

TEST(WebApiBulk, AnErrorOutweighsAResultAndNullsAreNoError) {
  // Three rules in one list: an error beside a result wins, a null error counts as absent so that
  // a null result is a valid answer, and an error that is a plain text becomes the message with
  // code 0.
  const webapi::BulkAnswer bulk = webapi::DecodeBulk(
      R"([{"id":1,"result":5,"error":{"code":1}},{"id":2,"error":null,"result":null},{"id":3,"error":"bad"}])", 3);
  EXPECT_EQ(bulk.answers[0].kind, CallAnswer::Kind::Error);
  EXPECT_TRUE(bulk.answers[1].ok());
  EXPECT_TRUE(webapi::JsonOf(bulk.answers[1].result).is_null());
  EXPECT_EQ(bulk.answers[2].kind, CallAnswer::Kind::Error);
  EXPECT_EQ(webapi::ErrorText(bulk.answers[2]), "error 0 (bad)");
}

TEST(WebApiBulk, NamesABodyThatIsNoAnswer) {
  struct Case {
    std::string body;
    const char* problem;
  };
  // Positions count bytes from 1. In the row with trailing text the list ends at byte 21; the t at
  // 23 starts like the word true, and the mismatch is found at byte 25. The two nesting rows both
  // reach 65 levels, since the object around Nested(64) adds one.
  const Case cases[] = {
      {"", "no JSON (broken at byte 1)"},
      {"<html>busy</html>", "no JSON (broken at byte 1)"},
      {R"([{"id":1,"result":1}] trailing)", "no JSON (broken at byte 25)"},
      {R"([{"id":1,"result":1e999}])", "no JSON (broken at byte 23)"},
      {"\"run\"", "JSON string, not an answer"},
      {"42", "JSON number, not an answer"},
      {R"({"jsonrpc":"2.0","id":1})", "no result or error in the answer"},
      {R"([1,"two",{"id":1}])", "no result or error in the answer"},
      {Nested(65), "JSON nested deeper than 64 levels"},
      {"{\"result\":" + Nested(64) + "}", "JSON nested deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    // Even a body that cannot be used leaves one Missing slot per call, so reading answers[i]
    // stays valid when the problem is set.
    const webapi::BulkAnswer bulk = webapi::DecodeBulk(c.body, 2);
    EXPECT_EQ(bulk.problem, c.problem) << c.body.substr(0, 40);
    ASSERT_EQ(bulk.answers.size(), 2u);
    EXPECT_EQ(bulk.answers[0].kind, CallAnswer::Kind::Missing);
  }
  // Nesting to the limit is fine, and an empty list answers no call.
  EXPECT_TRUE(webapi::DecodeBulk("[{\"id\":1,\"result\":" + Nested(62) + "}]", 1).answers[0].ok());
  // An empty list is well formed, so it is no problem of the body; an unanswered call shows up
  // only in its own slot.
  EXPECT_TRUE(webapi::DecodeBulk("[]", 2).ok());
}

TEST(WebApiBulk, SurvivesAHostileDepthWithoutRecursing) {
  // A million opening brackets and no closing one. The text is broken JSON as well, but the depth
  // is the problem reported, so the limit has to act before a parser walks the whole nest or
  // recurses into it.
  const std::string deep(1000000, '[');
  const webapi::BulkAnswer bulk = webapi::DecodeBulk(deep, 1);
  EXPECT_EQ(bulk.problem, "JSON nested deeper than 64 levels");
}

// ---- Error texts ----

TEST(WebApiErrorText, GivesTheControllersMessageOrOurWords) {
  struct Case {
    int code;
    std::string message;
    const char* text;
  };
  // The controller's own message wins over the built-in words, and a message of blanks counts as
  // none. A code without words, such as 1100, is shown bare. Carriage return and line feed each
  // become one blank, which keeps the text on a single line.
  const Case cases[] = {
      {200, "Address does not exist", "error 200 (Address does not exist)"},
      {201, "", "error 201 (invalid address)"},
      {200, "", "error 200 (address does not exist)"},
      {203, "", "error 203 (invalid array index)"},
      {204, "", "error 204 (unsupported address)"},
      {-32601, "", "error -32601 (method not found)"},
      {2, "  ", "error 2 (permission denied)"},
      {4, "", "error 4 (no resources (session limit))"},
      {100, "", "error 100 (login failed)"},
      {1100, "", "error 1100"},
      {1, "line one\r\nline two", "error 1 (line one  line two)"},
      {3, std::string(300, 'x'), nullptr},
  };
  for (const Case& c : cases) {
    CallAnswer answer;
    answer.kind = CallAnswer::Kind::Error;
    answer.errorCode = c.code;
    answer.errorMessage = c.message;
    const std::string text = webapi::ErrorText(answer);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    } else {
      // A long message is cut to 200 characters in total: 197 of its own and three dots.
      EXPECT_EQ(text, "error 3 (" + std::string(197, 'x') + "...)");
    }
  }
}

TEST(WebApiErrorText, NeverCutsAUtf8Character) {
  CallAnswer answer;
  answer.kind = CallAnswer::Kind::Error;
  answer.errorCode = 5;
  std::string umlauts;
  // Each of these characters takes two bytes, so the limit has to count characters. A cut after
  // 197 bytes would keep 98 whole characters and half of the next one.
  for (int i = 0; i < 197; ++i) umlauts += "\xC3\xA4";
  answer.errorMessage = umlauts + "tail";  // 201 characters, 398 bytes
  EXPECT_EQ(webapi::ErrorText(answer), "error 5 (" + umlauts + "...)");
}

// A controller's message that echoes what it was sent shows no secret of it.
TEST(WebApiErrorText, MasksTheSecretsItEchoes) {
  CallAnswer answer;
  answer.kind = CallAnswer::Kind::Error;
  answer.errorCode = 100;
  // With its 190 leading blanks the message has 234 characters, without them 44. The full text is
  // expected, so the blanks must go before the length is judged. The password must then be masked
  // wherever it stands in the message.
  answer.errorMessage = std::string(190, ' ') + "bad {\"user\":\"monitor\",\"password\":\"S3cretPW\"}";
  const std::string text = webapi::ErrorText(answer, {"S3cretPW"});
  EXPECT_EQ(text, "error 100 (bad {\"user\":\"monitor\",\"password\":\"***\"})");
}

// ---- Login ----

// A copy of a result is a whole copy: a token taken out of one (and wiped
// there) stays in the other, and a result never set reads as null.
TEST(WebApiResult, CopiesAreIndependentAndAnEmptyResultIsNull) {
  webapi::CallResult result = webapi::ResultOf(Json::parse(R"({"token":"abc"})"));
  // The tests below change the copy and look at the original, which fails if the two share one
  // stored Json.
  webapi::CallResult copy = result;
  ASSERT_TRUE(webapi::TakeToken(copy).has_value());
  // Taking the token leaves an empty text in the place it came from, not a missing member.
  EXPECT_EQ(webapi::JsonOf(copy)["token"], "");
  EXPECT_EQ(webapi::JsonOf(result)["token"], "abc");
  copy = result;
  EXPECT_EQ(webapi::TakeToken(copy)->Reveal(), "abc");
  // An answer slot that was never filled holds such a result, so the decoders have to cope with it
  // and name it as JSON null.
  const webapi::CallResult none;
  EXPECT_TRUE(webapi::JsonOf(none).is_null());
  std::string problem;
  EXPECT_EQ(Split(webapi::DecodeOperatingMode(none), problem), std::nullopt);
  EXPECT_EQ(problem, "mode is JSON null, not a word");
}

TEST(WebApiToken, TakesOnlyATokenFitForAHeaderLineAndWipesTheAnswersCopy) {
  Json good = Json::parse(R"({"token":"q9Zr2bXwP0aL7mYc4TnV8sKe+/=","runtime_timeout":"PT30M"})");
  const std::optional<quelbar::Secret> token = webapi::TakeToken(good);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->Reveal(), "q9Zr2bXwP0aL7mYc4TnV8sKe+/=");
  EXPECT_EQ(good["token"], "") << "the answer keeps no copy";
  // The token later stands in a header line, so a line break, a blank or a character outside ASCII
  // disqualifies it. The line break would otherwise start a header of its own. A missing, empty or
  // mistyped token is refused in the same way.
  for (const char* result : {R"({"token":""})", R"({"token":42})", R"({"tok":"abc"})", R"("abc")",
                             R"({"token":"abc\r\nX-Evil: 1"})", R"({"token":"a b"})", R"({"token":"\u00e4"})", "null"}) {
    Json bad = Json::parse(result);
    EXPECT_FALSE(webapi::TakeToken(bad).has_value()) << result;
  }
  // 1024 characters is the longest token accepted, and one more is refused.
  EXPECT_FALSE(webapi::IsTokenText(std::string(1025, 'a')));
  EXPECT_TRUE(webapi::IsTokenText(std::string(1024, 'a')));
}

// ---- Durations and timestamps ----

TEST(WebApiIsoDuration, ReadsTheSubsetTheApiWrites) {
  struct Case {
    const char* text;
    double ms;
  };
  // Results are milliseconds: PT1H2M3.5S is 3600000 + 120000 + 3500 = 3723500, and P1DT1S is
  // 86400000 + 1000. A fraction is allowed on minutes too, so PT0.5M is 30000.
  const Case cases[] = {
      {"PT0.000973S", 0.973},
      {"PT2.009973S", 2009.973},
      {"PT30M", 1800000},
      {"PT0H", 0},
      {"PT0S", 0},
      {"PT1H2M3.5S", 3723500},
      {"P1DT1S", 86401000},
      {"P2D", 172800000},
      {"PT0.150S", 150},
      {"PT0.5M", 30000},
      {"PT0.0000000001S", 0.0000001},
  };
  for (const Case& c : cases) {
    const std::optional<double> ms = webapi::IsoDurationMs(c.text);
    ASSERT_TRUE(ms.has_value()) << c.text;
    // Decimal fractions such as 0.000973 have no exact double, so the comparison allows the few
    // last-bit steps of EXPECT_DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(*ms, c.ms) << c.text;
  }
}

TEST(WebApiIsoDuration, RefusesNegativeAndMalformedDurations) {
  // Beside plain misspellings the list holds units out of order (PT1S2M), a repeated unit
  // (PT1H1H), a T with nothing after it (P1DT), and months, years and weeks. The number with 16
  // digits is refused for its length alone.
  for (const char* text : {"", "P", "PT", "P1DT", "-PT1S", "PT-1S", "T1S", "PT1", "PT1.S", "PT.5S", "PTS",
                           "PT1S2M", "PT1H1H", "P1M", "P1Y", "P1W", "PT1D", "P1H", "PT1,5S", "PT1S ", " PT1S",
                           "PT1234567890123456S", "PT1ST"}) {
    EXPECT_EQ(webapi::IsoDurationMs(text), std::nullopt) << text;
  }
}

TEST(WebApiIsoTimestamp, ReadsUtcAndOffsetsWithAnyFraction) {
  struct Case {
    const char* text;
    std::int64_t seconds;
  };
  // The offset is subtracted to reach UTC: 07:30 at +01:00 and 01:00 at -05:30 are both 06:30.
  // Fractions are dropped towards the past, so the last tenth of a second before 1970 gives -1 and
  // not 0. One row crosses a year: half past midnight at +01:00 still belongs to 2024.
  const Case cases[] = {
      {"2031-02-14T06:30:00Z", 1928817000},
      {"2031-02-14T06:30:00.999999999999Z", 1928817000},
      {"2031-02-14T06:30:00.5z", 1928817000},
      {"2031-02-14T07:30:00+01:00", 1928817000},
      {"2031-02-14T01:00:00-05:30", 1928817000},
      {"2000-02-29T00:00:00Z", 951782400},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.9Z", -1},
      {"2025-01-01T00:30:00+01:00", 1735687800},
      {"0001-01-01T00:00:00Z", -62135596800},
      {"9999-12-31T23:59:59Z", 253402300799},
      {"1899-12-30T00:00:00Z", -2209161600},
  };
  for (const Case& c : cases) EXPECT_EQ(webapi::IsoTimestampSeconds(c.text), c.seconds) << c.text;
}

TEST(WebApiIsoTimestamp, RefusesInvalidDatesAndUnknownOffsets) {
  // A time without an offset is refused, not taken as UTC. 1900 has no 29 February although 2000
  // has one, because a century is a leap year only when 400 divides it. The 60th second is refused
  // too, so a leap second is unreadable.
  for (const char* text :
       {"", "2031-02-14T06:30:00", "2031-02-14 06:30:00Z", "2031-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
        "2031-04-31T00:00:00Z", "2031-13-01T00:00:00Z", "2031-00-10T00:00:00Z", "0000-01-01T00:00:00Z",
        "2031-02-14T24:00:00Z", "2031-02-14T23:60:00Z", "2031-02-14T23:59:60Z", "2031-02-14T06:30:00.Z",
        "2031-02-14T06:30:00+1:00", "2031-02-14T06:30:00+01", "2031-02-14T06:30:00+24:00", "2031-02-14T06:30:00Zx",
        "31-02-14T06:30:00Z", "2031-2-14T06:30:00Z", "+2031-02-14T06:30:00Z", "2031-02-14T06:30:00+01:60"}) {
    EXPECT_EQ(webapi::IsoTimestampSeconds(text), std::nullopt) << text;
  }
}

TEST(WebApiSystemTime, ReadsTheClockOrSaysWhy) {
  std::string problem;
  EXPECT_EQ(Split(webapi::DecodeSystemTime(Json::parse(R"({"timestamp":"2031-11-05T08:14:27.4412Z"})")), problem),
            1951632867);
  EXPECT_EQ(problem, "");
  // A date alone is a text in the right place, so the problem quotes it; a missing member below
  // gets a problem of its own.
  EXPECT_EQ(Split(webapi::DecodeSystemTime(Json::parse(R"({"timestamp":"2031-11-05"})")), problem), std::nullopt);
  EXPECT_EQ(problem, "unreadable time \"2031-11-05\"");
  EXPECT_EQ(Split(webapi::DecodeSystemTime(Json::parse(R"({"time":1})")), problem), std::nullopt);
  EXPECT_EQ(problem, "no timestamp in the system time");
  EXPECT_EQ(Split(webapi::DecodeSystemTime(Json::parse("[]")), problem), std::nullopt);
  EXPECT_EQ(problem, "system time is JSON array, not an object");
}

// ---- Operating mode ----

TEST(WebApiMode, KnowsEveryModeTheApiNames) {
  struct Case {
    const char* word;
    int s7;
    const char* text;
    bool run;
  };
  // Modes without an S7 number get 0, so the number alone cannot tell syncup from run_syncup and
  // the word has to be kept. Run-redundant counts as running, while run_syncup does not.
  const Case cases[] = {
      {"stop", 4, "STOP", false},
      {"startup", 6, "STARTUP", false},
      {"run", 8, "RUN", true},
      {"hold", 10, "HOLD", false},
      {"stop_fwupdate", 1, "STOP (firmware update)", false},
      {"run_redundant", 9, "RUN-REDUNDANT", true},
      {"syncup", 0, "SYNCUP", false},
      {"run_syncup", 0, "RUN-SYNCUP", false},
      {"remote_unknown", 0, "PARTNER UNKNOWN", false},
  };
  for (const Case& c : cases) {
    // The old text checks that success clears the problem.
    std::string problem = "stale";
    EXPECT_EQ(Split(webapi::DecodeOperatingMode(Json(c.word)), problem), c.word);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(webapi::S7ModeNumber(c.word), c.s7) << c.word;
    EXPECT_EQ(webapi::ModeText(c.word), c.text);
    EXPECT_EQ(webapi::IsRunMode(c.word), c.run) << c.word;
  }
  std::string problem;
  // Words are lowered on decoding, so the later lookups by mode can compare plain lower-case
  // texts.
  EXPECT_EQ(Split(webapi::DecodeOperatingMode(Json("RUN_Redundant")), problem), "run_redundant");
}

TEST(WebApiMode, RefusesWordsThatAreNoMode) {
  struct Case {
    Json result;
    const char* problem;
  };
  const Case cases[] = {
      {"none", "no mode: \"none\""},
      {"unknown", "no mode: \"unknown\""},
      {"", "no mode: \"\""},
      {"defect", "no mode: \"defect\""},
      {8, "mode is JSON number, not a word"},
      {nullptr, "mode is JSON null, not a word"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(Split(webapi::DecodeOperatingMode(c.result), problem), std::nullopt);
    EXPECT_EQ(problem, c.problem);
  }
  // The lookups also take words that decoding refuses, and answer with a number of 0, no run, and
  // a quoted text whose line break has become a blank.
  EXPECT_EQ(webapi::S7ModeNumber("none"), 0);
  EXPECT_FALSE(webapi::IsRunMode("running"));
  EXPECT_EQ(webapi::ModeText("warp\nspeed"), "mode \"warp speed\"");
}

TEST(WebApiModeSelector, NumbersThePositionAsTheS7ListsDo) {
  // Run is position 1 and stop is 3, while 0 stands for an unknown position. A device without a
  // switch also has 0, so present has to be read before the position.
  const struct {
    Json result;
    bool present;
    int position;
    const char* word;
  } cases[] = {
      {{{"mode_selector", "run"}}, true, 1, "run"},
      {{{"mode_selector", "STOP"}}, true, 3, "stop"},
      {{{"mode_selector", "unknown"}}, true, 0, "unknown"},
      // A word this probe does not know is an unknown position, kept cleaned.
      {{{"mode_selector", "mres\nnow"}}, true, 0, "mres now"},
      {{{"mode_selector", "no_switch"}}, false, 0, "no_switch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const quelbar::Decoded<webapi::ModeSelector> selector = webapi::DecodeModeSelector(c.result);
    ASSERT_TRUE(selector.ok()) << selector.problem;
    EXPECT_EQ(selector.value->present, c.present);
    EXPECT_EQ(selector.value->s7Position, c.position);
    EXPECT_EQ(selector.value->word, c.word);
  }
  // A bare word, an empty object, a number and null share one problem, since none of them holds a
  // mode_selector text.
  for (const Json& result : {Json("run"), Json::object(), Json{{"mode_selector", 1}}, Json(nullptr)}) {
    EXPECT_EQ(webapi::DecodeModeSelector(result).problem, "no mode_selector word") << result.dump();
  }
}

// ---- Runtime information ----

TEST(WebApiRuntime, ReadsCycleTimesAndLoads) {
  // Four calls are declared for the shuffled fixture here, and slot 1 holds the runtime
  // information wherever its answer stood in the list.
  const webapi::BulkAnswer bulk = webapi::DecodeBulk(Fixture("health_bulk_shuffled.json"), 4);
  std::string problem;
  const auto info = Split(webapi::DecodeRuntimeInformation(bulk.answers[1].result), problem);
  ASSERT_TRUE(info.has_value()) << problem;
  EXPECT_DOUBLE_EQ(info->cycleCurrentMs.value(), 4.127);
  EXPECT_DOUBLE_EQ(info->cycleLongestMs.value(), 1250.031);
  EXPECT_EQ(info->cpuLoadPercent, 37);
  EXPECT_EQ(info->communicationLoadPercent, 12);
}

TEST(WebApiRuntime, LeavesOutWhatIsMissingOrMistyped) {
  std::string problem;
  const auto info = Split(webapi::DecodeRuntimeInformation(ResultOf(Fixture("runtime_information_partial.json"))), problem);
  ASSERT_TRUE(info.has_value()) << problem;
  EXPECT_DOUBLE_EQ(info->cycleCurrentMs.value(), 18.5);
  EXPECT_DOUBLE_EQ(info->cycleLongestMs.value(), 1500000);
  EXPECT_EQ(info->cpuLoadPercent, std::nullopt);  // the high-priority half is missing
  EXPECT_EQ(info->communicationLoadPercent, std::nullopt);  // a string, not a number

  // An object with nothing in it is a valid answer with four empty figures. Only a result that is
  // no object at all is a problem.
  const auto empty = Split(webapi::DecodeRuntimeInformation(Json::object()), problem);
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->cycleCurrentMs || empty->cycleLongestMs || empty->cpuLoadPercent ||
               empty->communicationLoadPercent);
  // The program load needs both of its parts, and the negative one spoils it although the other is
  // fine. Adding them blindly would give a plausible looking 1 percent.
  const auto negative = Split(webapi::DecodeRuntimeInformation(
      Json::parse(R"({"load":{"actual":{"program_load_cyclic_program_obs_percentage":-1,)"
                  R"("program_load_high_priority_obs_percentage":2.0}},"cycle_time":{"actual":{"current":"-PT1S"}}})")), problem);
  ASSERT_TRUE(negative.has_value());
  EXPECT_EQ(negative->cpuLoadPercent, std::nullopt);
  EXPECT_EQ(negative->cycleCurrentMs, std::nullopt);

  EXPECT_EQ(Split(webapi::DecodeRuntimeInformation(Json("run")), problem), std::nullopt);
  EXPECT_EQ(problem, "runtime information is JSON string, not an object");
}

// ---- Diagnostic buffer ----

TEST(WebApiDiagnostics, CountsEntriesSinceAndNamesTheNewest) {
  const Json result = ResultOf(Fixture("diagnostic_buffer_mixed.json"));
  struct Case {
    std::int64_t since;
    int count;
    const char* newest;
  };
  // The start time is inclusive and counts whole seconds. Moving it back by one second, from
  // 1928817000 to 1928816999, takes in one more entry. Two entries fall in second 1928817069, and
  // from 1928817070 on there is none, so the newest text is empty.
  const Case cases[] = {
      {1928817000, 3, "Supply voltage returned"},  // the first listed of two equal times
      {1928816999, 4, "Supply voltage returned"},
      {1928817069, 2, "Supply voltage returned"},
      {1928817070, 0, ""},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto recent = Split(webapi::DecodeRecentDiagnostics(result, c.since), problem);
    ASSERT_TRUE(recent.has_value()) << problem;
    EXPECT_EQ(recent->count, c.count) << c.since;
    EXPECT_EQ(recent->newestText, c.newest) << c.since;
  }
}

TEST(WebApiDiagnostics, TheNewestIsTheLatestToTheNanosecondInAnyOrder) {
  // The three entries share one second and differ by single nanoseconds. The latest stands in the
  // middle, so neither the order of the list nor a comparison in whole seconds or milliseconds
  // would find it.
  const Json result = Json::parse(R"({"entries":[
      {"timestamp":"2031-02-14T06:31:09.700000001Z","short_text":"B"},
      {"timestamp":"2031-02-14T06:31:09.700000002Z","short_text":"C"},
      {"timestamp":"2031-02-14T06:31:09.7Z","short_text":"A"}]})");
  std::string problem;
  EXPECT_EQ(Split(webapi::DecodeRecentDiagnostics(result, 0), problem)->newestText, "C");
}

TEST(WebApiDiagnostics, EmptyBuffersAndBrokenOnes) {
  std::string problem;
  // No entries member, an empty list and a null all mean an empty buffer: the count is 0 and there
  // is no problem.
  for (const char* empty : {R"({"count_current":0,"count_max":1000})", R"({"entries":[]})", R"({"entries":null})"}) {
    const auto recent = Split(webapi::DecodeRecentDiagnostics(Json::parse(empty), 0), problem);
    ASSERT_TRUE(recent.has_value()) << empty;
    EXPECT_EQ(recent->count, 0);
  }
  struct Case {
    const char* result;
    const char* problem;
  };
  // The first row has three entries of which none has a readable time. That is a problem and not a
  // count of 0, because 0 would claim that nothing happened.
  const Case cases[] = {
      {R"({"entries":[{"timestamp":"soon"},{"short_text":"x"},7]})", "no diagnostic entry with a readable time"},
      {R"({"entries":{"timestamp":"2031-02-14T06:31:09Z"}})", "diagnostic entries are JSON object, not a list"},
      {R"([])", "diagnostic buffer is JSON array, not an object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(webapi::DecodeRecentDiagnostics(Json::parse(c.result), 0), problem), std::nullopt);
    EXPECT_EQ(problem, c.problem);
  }
}

// ---- LEDs ----

TEST(WebApiLeds, NamesTheFaultLedsLitOrFlashing) {
  struct Case {
    const char* result;
    std::vector<std::string> lit;
  };
  // The names come in a fixed order, ERROR before MAINTENANCE, even when the controller lists them
  // the other way round. Flashing counts as lit, and case does not matter. The run_stop LED is
  // left out because it shows the mode and no fault, and entries without a type or that are no
  // object are skipped.
  const Case cases[] = {
      {R"({"leds":[{"type":"run_stop","status":"on","colors":["green"]},{"type":"error","status":"off"},)"
       R"({"type":"maintenance","status":"off"}]})",
       {}},
      {R"({"leds":[{"type":"maintenance","status":"flashing","period":"PT0.250S"},{"type":"error","status":"on"}]})",
       {"ERROR", "MAINTENANCE"}},
      {R"({"leds":[{"type":"run_stop","status":"flashing"},{"type":"ERROR","status":"Flashing"},{"status":"on"},5]})",
       {"ERROR"}},
      {R"({"leds":[]})", {}},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(Split(webapi::DecodeModuleLeds(Json::parse(c.result)), problem), c.lit) << c.result;
  }
  // A missing list is a problem, unlike the empty list above, which means that no fault LED is
  // lit.
  std::string problem;
  EXPECT_EQ(Split(webapi::DecodeModuleLeds(Json::parse(R"({"led":[]})")), problem), std::nullopt);
  EXPECT_EQ(problem, "no list of LEDs");
}

// ---- Identity ----

TEST(WebApiCpuHwid, FindsTheFirstCpuModuleAtAnyDepth) {
  std::string problem;
  EXPECT_EQ(Split(webapi::DecodeCpuHwid(ResultOf(Fixture("modules_browse_deep.json"))), problem), 71);
  // The first node looks like the CPU, but its hwid is a text, so the search goes on to the next
  // one. That one matches although its words are written in another case.
  EXPECT_EQ(Split(webapi::DecodeCpuHwid(Json::parse(R"({"nodes":[{"type":"module","subtype":"cpu","hwid":"49"},)"
                                              R"({"type":"Module","subtype":"CPU","hwid":50}]})")), problem),
            50);
  // A cpu subtype under a device is not enough, since the type has to be a module.
  for (const char* result : {R"({"nodes":[{"type":"device","subtype":"cpu","hwid":3}]})", R"({"nodes":[]})",
                             R"({"nodes":{"type":"module"}})", "[]"}) {
    EXPECT_EQ(Split(webapi::DecodeCpuHwid(Json::parse(result)), problem), std::nullopt) << result;
    EXPECT_FALSE(problem.empty());
  }
}

TEST(WebApiCpuHwid, WalksADeepTreeWithoutRecursing) {
  Json tree = {{"type", "module"}, {"subtype", "cpu"}, {"hwid", 99}};
  // Builds the tree from the inside out, wrapping it in one more children list each time. The move
  // keeps a step from copying the levels made so far. The tree is passed on as a Json and never
  // parsed, so the nesting limit of DecodeBulk does not apply and the decoder has to manage the
  // depth itself.
  for (int level = 0; level < 20000; ++level) tree = Json{{"children", Json::array({std::move(tree)})}};
  std::string problem;
  EXPECT_EQ(Split(webapi::DecodeCpuHwid(Json{{"nodes", Json::array({std::move(tree)})}}), problem), 99);
}

TEST(WebApiCpuId, TakesANonEmptyText) {
  // An empty optional in a row means the result is refused, and the loop derives the expected
  // problem from that.
  const struct {
    const char* result;
    std::optional<std::string> id;
  } kCases[] = {
      {R"("c9f1-77a2")", "c9f1-77a2"},
      {R"("")", std::nullopt},
      {"42", std::nullopt},
      {R"({"id":"c9f1"})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : kCases) {
    std::string problem;
    EXPECT_EQ(Split(webapi::DecodeCpuId(Json::parse(c.result)), problem), c.id) << c.result;
    EXPECT_EQ(problem, c.id ? "" : "no CPU id") << c.result;
  }
}

TEST(WebApiNameList, TakesTheNamesAndSkipsTheRest) {
  std::string problem;
  // Entries with a number as name or that are no object are passed over without a problem, and the
  // order of the rest is kept.
  EXPECT_EQ(Split(webapi::DecodeNameList(Json::parse(R"([{"name":"read_value"},{"name":7},"x",{"name":"Plc.ReadCpuType"}])")), problem),
            (std::vector<std::string>{"read_value", "Plc.ReadCpuType"}));
  // An empty list decodes to an empty vector, which differs from the nullopt of a result that is
  // no list.
  EXPECT_EQ(Split(webapi::DecodeNameList(Json::array()), problem), std::vector<std::string>{});
  EXPECT_EQ(Split(webapi::DecodeNameList(Json::parse(R"({"name":"x"})")), problem), std::nullopt);
  EXPECT_EQ(problem, "name list is JSON object, not a list");
}

TEST(WebApiVersion, KeepsTheNumberAsWritten) {
  struct Case {
    const char* body;
    const char* version;
  };
  // As a double, 3.10250 would lose its last zero and 2.00 would become 2.0. The decoder therefore
  // takes the digits from the body's text, and a version sent as a string is taken as it is.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":3.10250})", "3.10250"},
      {R"([{"id":"1","result":2.00}])", "2.00"},
      // An exponent is no form for a text: the number's plain digits then.
      {R"({"id":1,"result":1.5e1})", "15.0"},
      {R"({"id":1,"result":2})", "2"},
      {R"({"id":1,"result":"1.46"})", "1.46"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(Split(webapi::DecodeVersion(webapi::DecodeBulk(c.body, 1).answers[0]), problem), c.version) << c.body;
  }
  // Without the answer's text, a double's shortest text that reads back the same.
  std::string problem;
  // A bare Json has no body text behind it, so trailing zeros cannot be restored here.
  EXPECT_EQ(Split(webapi::DecodeVersion(Json(2.00874)), problem), "2.00874");
  EXPECT_EQ(Split(webapi::DecodeVersion(Json::parse("[2.0]")[0]), problem), "2.0");
  EXPECT_EQ(Split(webapi::DecodeVersion(Json("two")), problem), std::nullopt);
  EXPECT_EQ(problem, "version is JSON string, not a number");
  // A number nested in the result is not the result's text.
  EXPECT_EQ(webapi::DecodeBulk(R"({"id":1,"result":[2.50]})", 1).answers[0].resultNumberText, "");
  // Here a member called result sits inside another member and holds 2.50. It must not be taken
  // for the answer's own result, which is 7.
  EXPECT_EQ(webapi::DecodeBulk(R"([{"id":1,"x":{"result":2.50},"result":7}])", 1).answers[0].resultNumberText, "");
  // The texts follow the same matching as the results: without ids, the second answer's digits
  // belong to slot 1.
  EXPECT_EQ(webapi::DecodeBulk(R"([{"result":1.0},{"result":2.50}])", 2).answers[1].resultNumberText, "2.50");
}

TEST(WebApiCpuType, TakesNameAndOrderNumberTrimmed) {
  std::string problem;
  const auto type = Split(webapi::DecodeCpuType(
      Json::parse(R"({"product_name":"CPU 1516-3 PN/DP ","order_number":"6ES7 516-3AN02-0AB0"})")), problem);
  ASSERT_TRUE(type.has_value());
  EXPECT_EQ(type->productName, "CPU 1516-3 PN/DP");
  EXPECT_EQ(type->orderNumber, "6ES7 516-3AN02-0AB0");
  // Either of the two fields is enough; the missing one is left empty, and only the lack of both
  // is a problem.
  EXPECT_EQ(Split(webapi::DecodeCpuType(Json::parse(R"({"product_name":"CPU 1511C"})")), problem)->orderNumber, "");
  EXPECT_EQ(Split(webapi::DecodeCpuType(Json::parse(R"({"station_name":"S1"})")), problem), std::nullopt);
  EXPECT_EQ(problem, "no product name or order number");
}

TEST(WebApiIdentification, TakesOrderNumberAndFirmware) {
  std::string problem;
  const auto id = Split(webapi::DecodeIdentification(ResultOf(Fixture("identification_im0.json"))), problem);
  ASSERT_TRUE(id.has_value()) << problem;
  EXPECT_EQ(id->orderNumber, "6ES7 516-3AN02-0AB0");
  EXPECT_EQ(id->firmware, "V3.1.4");

  struct Case {
    const char* result;
    const char* order;
    const char* firmware;
  };
  // The fields may stand in a data object or directly in the result. The firmware needs major,
  // minor and patch, none of them negative; otherwise it stays empty while the order number is
  // kept. Without a type letter the text starts with V.
  const Case cases[] = {
      {R"({"data":{"software_revision":{"major":2,"minor":9,"patch":12}}})", "", "V2.9.12"},
      {R"({"order_number":"6ES7 511-1AK02-0AB0","software_revision":{"type":"V","major":2}})", "6ES7 511-1AK02-0AB0",
       ""},
      {R"({"data":{"order_number":"X","software_revision":{"type":"V","major":-1,"minor":0,"patch":0}}})", "X", ""},
  };
  for (const Case& c : cases) {
    const auto decoded = Split(webapi::DecodeIdentification(Json::parse(c.result)), problem);
    ASSERT_TRUE(decoded.has_value()) << c.result;
    EXPECT_EQ(decoded->orderNumber, c.order);
    EXPECT_EQ(decoded->firmware, c.firmware);
  }
  EXPECT_EQ(Split(webapi::DecodeIdentification(Json::parse(R"({"data":{"serial_number":"S"}})")), problem), std::nullopt);
  EXPECT_EQ(problem, "no order number or firmware revision");
}

TEST(WebApiSessionLimit, ReadsThePositiveLimit) {
  std::string problem;
  EXPECT_EQ(Split(webapi::DecodeSessionLimit(
                Json::parse(R"({"webapi_max_http_request_body_size":65536,"webapi_max_parallel_user_sessions":50})")), problem),
            50);
  // Zero, a number sent as a text, a missing member and a result that is no object all read as
  // having no limit stated.
  for (const char* result : {R"({"webapi_max_parallel_user_sessions":0})", R"({"webapi_max_parallel_user_sessions":"50"})",
                             R"({})", "50"}) {
    EXPECT_EQ(Split(webapi::DecodeSessionLimit(Json::parse(result)), problem), std::nullopt) << result;
    EXPECT_EQ(problem, "no session limit");
  }
}

// ---- Process values ----

TEST(WebApiValue, ReadsEachTypeWithinItsRange) {
  struct Case {
    ValueType type;
    const char* result;
    std::int64_t value;
  };
  // The rows sit mostly on the ends of each type's range. Whole numbers may also come as texts, or
  // with a zero fraction such as 2147483647.0. An S5TIME is base times value in milliseconds:
  // 10000 * 999 = 9990000. A CHAR gives the number of its character, so ä is E4 hex although it
  // takes two bytes in UTF-8.
  const Case cases[] = {
      {ValueType::kBool, "true", 1},
      {ValueType::kBool, "false", 0},
      {ValueType::kBool, "1", 1},
      {ValueType::kBool, "0", 0},
      {ValueType::kByte, "255", 255},
      {ValueType::kUsint, "0", 0},
      {ValueType::kSint, "-128", -128},
      {ValueType::kSint, "127", 127},
      {ValueType::kWord, "65535", 65535},
      {ValueType::kUint, "\"65535\"", 65535},
      {ValueType::kInt, "-32768", -32768},
      {ValueType::kInt, "32767", 32767},
      {ValueType::kDword, "4294967295", 4294967295},
      {ValueType::kUdint, "\"4294967295\"", 4294967295},
      {ValueType::kDint, "-2147483648", -2147483648LL},
      {ValueType::kDint, "\"-2147483648\"", -2147483648LL},
      {ValueType::kDint, "2147483647.0", 2147483647},
      {ValueType::kCounter, "999", 999},
      {ValueType::kS5time, R"({"basic":10000,"value":999})", 9990000},
      {ValueType::kS5time, R"({"value":25,"basic":100})", 2500},
      {ValueType::kChar, R"("A")", 65},
      {ValueType::kChar, R"("\u0000")", 0},
      {ValueType::kChar, R"("ä")", 0xE4},
  };
  for (const Case& c : cases) {
    std::string problem = "stale";
    const auto value = Split(webapi::DecodeReadValue(Json::parse(c.result), c.type), problem);
    ASSERT_TRUE(value.has_value()) << quelbar::ValueTypeName(c.type) << " " << c.result << ": " << problem;
    EXPECT_EQ(problem, "");
    EXPECT_FALSE(value->isFloat);
    EXPECT_EQ(value->integer, c.value) << quelbar::ValueTypeName(c.type) << " " << c.result;
  }
}

TEST(WebApiValue, RefusesValuesOutsideTheirType) {
  struct Case {
    ValueType type;
    const char* result;
    const char* problem;
  };
  // There are two kinds of refusal for whole numbers. One that fits 64 signed bits but not its
  // type is out of range and is quoted, such as 2147483648 for DINT. A fraction, a leading plus or
  // blank, or a number beyond 64 bits, such as 18446744073709551615, is no whole number at all.
  // JSON cannot write NaN or infinity, so a null REAL is explained as one of them.
  const Case cases[] = {
      {ValueType::kBool, "2", "BOOL is JSON number, not true or false"},
      {ValueType::kBool, "\"true\"", "BOOL is JSON string, not true or false"},
      {ValueType::kByte, "256", "BYTE out of range (256)"},
      {ValueType::kUsint, "-1", "USINT out of range (-1)"},
      {ValueType::kSint, "128", "SINT out of range (128)"},
      {ValueType::kWord, "65536", "WORD out of range (65536)"},
      {ValueType::kInt, "-32769", "INT out of range (-32769)"},
      {ValueType::kDword, "\"4294967296\"", "DWORD out of range (4294967296)"},
      {ValueType::kUdint, "-1", "UDINT out of range (-1)"},
      {ValueType::kDint, "2147483648", "DINT out of range (2147483648)"},
      {ValueType::kDint, "18446744073709551615", "DINT is JSON number, not a whole number"},
      {ValueType::kDint, "\"99999999999999999999\"", "DINT is JSON string, not a whole number"},
      {ValueType::kInt, "\"+5\"", "INT is JSON string, not a whole number"},
      {ValueType::kInt, "\" 5\"", "INT is JSON string, not a whole number"},
      {ValueType::kInt, "1.5", "INT is JSON number, not a whole number"},
      {ValueType::kInt, "null", "INT is JSON null, not a whole number"},
      {ValueType::kCounter, "1000", "COUNTER out of range (1000)"},
      {ValueType::kReal, "null", "not a number (NaN or infinite)"},
      {ValueType::kReal, "\"1.5\"", "REAL is JSON string"},
      {ValueType::kS5time, "250", "S5TIME is no {\"basic\", \"value\"} pair"},
      {ValueType::kS5time, R"({"basic":50,"value":1})", "S5TIME out of range (base 50, value 1)"},
      {ValueType::kS5time, R"({"basic":10,"value":1000})", "S5TIME out of range (base 10, value 1000)"},
      {ValueType::kChar, "null", "CHAR is no single character"},
      {ValueType::kChar, R"("AB")", "CHAR is no single character"},
      {ValueType::kChar, R"("")", "CHAR is no single character"},
      {ValueType::kChar, R"("€")", "CHAR is no single character"},
      {ValueType::kChar, "65", "CHAR is no single character"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(Split(webapi::DecodeReadValue(Json::parse(c.result), c.type), problem), std::nullopt) << c.result;
    EXPECT_EQ(problem, c.problem) << quelbar::ValueTypeName(c.type) << " " << c.result;
  }
}

TEST(WebApiValue, ReadsRealsAsFloatingPoint) {
  // A REAL may arrive without a decimal point, and 3 must still be marked as floating point,
  // because isFloat tells the reader which of real and integer holds the value. The last row is at
  // the upper end of single precision and must not be refused as too large.
  for (const auto& [result, real] : std::vector<std::pair<const char*, double>>{
           {"-12.75", -12.75}, {"3", 3}, {"3.4028234663852886e38", 3.4028234663852886e38}}) {
    std::string problem;
    const auto value = Split(webapi::DecodeReadValue(Json::parse(result), ValueType::kReal), problem);
    ASSERT_TRUE(value.has_value()) << result;
    EXPECT_TRUE(value->isFloat);
    EXPECT_DOUBLE_EQ(value->real, real);
  }
}
