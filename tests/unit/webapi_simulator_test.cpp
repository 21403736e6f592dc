// The simulated controller's Web API without a server: firmware method sets,
// rights, sessions on a clock the tests move, bulk answers and tag reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "webapi_simulator.h"

namespace {

using plcsim::WebApiFirmware;
using plcsim::WebApiSettings;
using plcsim::WebApiSimulator;
using plcsim::WebJson;
using namespace std::chrono_literals;

// A simulator on a clock that moves only when told to.
struct Controller {
  // The clock lambda captures this, so the simulator reads this object's now each time it asks for
  // the time. A Controller therefore has to stay where it was built: a copy's simulator would
  // still follow the first object's clock. Settings arrive by value, so a test must finish
  // changing them before it builds the Controller.
  explicit Controller(WebApiSettings settings = Defaults())
      : simulator(std::move(settings), [this] { return now; }) {}

  // Static, so it can serve as the constructor's default argument and so tests can take the
  // settings, change a field and pass them on.
  static WebApiSettings Defaults() {
    WebApiSettings settings;
    settings.user = "monitor";
    settings.password = "s3cret pass";
    return settings;
  }

  // One call as a single object; the parsed answer.
  WebJson Post(const std::string& method, const WebJson& params = nullptr, const std::string& token = "") {
    WebJson call = {{"jsonrpc", "2.0"}, {"method", method}, {"id", "q1"}};
    // Null params leave the member out altogether, so a call with an explicit "params": null can't
    // be sent through here.
    if (!params.is_null()) call["params"] = params;
    const auto reply = simulator.Handle(call.dump(), token);
    // Refused calls are expected to come with status 200 too; the error is in the body only. These
    // are EXPECTs because gtest's ASSERT macros can't be used in a function that returns a value.
    EXPECT_EQ(reply.status, 200);
    // The method is reported whether or not the call succeeds, so this also holds for unknown and
    // denied methods.
    EXPECT_EQ(reply.methods, std::vector<std::string>{method});
    const WebJson answer = WebJson::parse(reply.body);
    EXPECT_EQ(answer["jsonrpc"], "2.0");
    EXPECT_EQ(answer["id"], "q1");
    return answer;
  }

  // Returns the new token, or "" when the login is refused. Passing that "" on to Post means
  // calling without a token, so tests that need a session check the token first.
  std::string Login(const std::string& user = "monitor", const std::string& password = "s3cret pass") {
    const WebJson answer = Post("Api.Login", {{"user", user}, {"password", password}});
    if (!answer.contains("result")) return "";
    return answer["result"]["token"].get<std::string>();
  }

  // Declared before simulator because members are initialised in declaration order and the
  // simulator's clock reads it. The expected timestamps in the tests are counted from this value.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1767261600);  // 2026-01-01 10:00 UTC
  WebApiSimulator simulator;
};

// The code of a JSON-RPC error, or 0 when the answer has no error member. Zero alone doesn't show
// that a result is there.
int ErrorCode(const WebJson& answer) { return answer.contains("error") ? answer["error"]["code"].get<int>() : 0; }

// Valid params of each method the simulator answers, and the firmware that brought it.
struct MethodCase {
  const char* method;
  // Null stands for a call without params.
  WebJson params;
  // Compared with <=, so the enumerators must stand in release order.
  WebApiFirmware since;
};

// The table is built on the first call and shared by the tests, hence the const reference.
// Api.Login and Api.Logout are left out: the firmware test sends each entry with one token, and a
// logout among them would end that session for the entries after it.
const std::vector<MethodCase>& Methods() {
  static const std::vector<MethodCase> kMethods = {
      {"Api.Browse", nullptr, WebApiFirmware::V2_9},
      {"Api.Version", nullptr, WebApiFirmware::V2_9},
      {"Api.Ping", nullptr, WebApiFirmware::V2_9},
      {"Api.GetPermissions", nullptr, WebApiFirmware::V2_9},
      {"Plc.ReadOperatingMode", nullptr, WebApiFirmware::V2_9},
      {"PlcProgram.Read", {{"var", "\"Tank\".Level"}}, WebApiFirmware::V2_9},
      {"Plc.ReadSystemTime", nullptr, WebApiFirmware::V3_0},
      {"Api.GetQuantityStructures", nullptr, WebApiFirmware::V3_1},
      {"DiagnosticBuffer.Browse", {{"language", "en-US"}, {"count", 1}}, WebApiFirmware::V3_1},
      {"Plc.ReadModeSelectorState", nullptr, WebApiFirmware::V3_1},
      {"Api.GetSessionInfo", nullptr, WebApiFirmware::V4_0},
      {"Plc.ReadCpuType", nullptr, WebApiFirmware::V4_0},
      {"Plc.ReadRuntimeInformation", nullptr, WebApiFirmware::V4_1},
      {"Modules.Browse", nullptr, WebApiFirmware::V4_1},
      {"Modules.ReadLeds", {{"hwid", 49}}, WebApiFirmware::V4_1},
      {"Modules.ReadIdentificationMaintenance", {{"hwid", 49}, {"number", 0}}, WebApiFirmware::V4_1},
  };
  return kMethods;
}

// Works on its own copy and returns it. AddTag reports success as an empty string and otherwise
// gives the reason as text.
WebApiSettings WithTank(WebApiSettings settings) {
  EXPECT_EQ(plcsim::AddTag("\"Tank\".Level=57.5", settings), "");
  return settings;
}

}  // namespace

TEST(WebApiSimulator, EachFirmwareAnswersItsMethodsAndNoLaterOnes) {
  // Each firmware gets its own controller and is sent the whole table, so both the methods it has
  // and those it lacks are checked.
  for (const char* text : {"2.9", "3.0", "3.1", "4.0", "4.1"}) {
    WebApiSettings settings = WithTank(Controller::Defaults());
    settings.firmware = *plcsim::ParseWebApiFirmware(text);
    Controller plc(settings);
    // The login must work first: without a token the methods that need rights would answer error 2
    // and hide what this test looks for.
    const std::string token = plc.Login();
    ASSERT_FALSE(token.empty()) << text;

    // These two aren't in Methods(), yet every firmware here has to list them.
    std::set<std::string> expected = {"Api.Login", "Api.Logout"};
    for (const MethodCase& method : Methods()) {
      const WebJson answer = plc.Post(method.method, method.params, token);
      // With 3.0, for example, Plc.ReadSystemTime (since 3.0) must give a result, while
      // Api.GetQuantityStructures (since 3.1) must be an unknown method.
      if (method.since <= settings.firmware) {
        EXPECT_TRUE(answer.contains("result")) << text << " " << method.method << ": " << answer.dump();
        expected.insert(method.method);
      } else {
        EXPECT_EQ(ErrorCode(answer), -32601) << text << " " << method.method;
        EXPECT_EQ(answer["error"]["message"], "Method not found");
      }
    }
    std::set<std::string> browsed;
    // Copied into a variable because Post returns a temporary; looping over its "result" directly
    // would leave the loop with a reference into a destroyed object.
    const WebJson listed = plc.Post("Api.Browse")["result"];
    for (const WebJson& entry : listed) browsed.insert(entry["name"].get<std::string>());
    // Comparing whole sets catches both a method that answers but isn't listed and one that is
    // listed but not expected. The listing itself needs no token.
    EXPECT_EQ(browsed, expected) << text;
  }
  EXPECT_FALSE(plcsim::ParseWebApiFirmware("4.2"));
  EXPECT_FALSE(plcsim::ParseWebApiFirmware("4"));
}

TEST(WebApiSimulator, RightsDecideWhatAnonymousAndUsersMayRead) {
  struct Case {
    // The rights given to Anonymous, which also apply to calls that carry no token.
    std::vector<std::string> anonymous;
    const char* caller;  // "none", "user", "bad token", "anonymous login"
    const char* method;
    // The expected code: 0 for a result, 2 for a missing right.
    int error;
  };
  const std::vector<Case> cases = {
      {{}, "none", "Plc.ReadOperatingMode", 2},
      {{}, "none", "PlcProgram.Read", 2},
      {{}, "none", "DiagnosticBuffer.Browse", 2},
      {{}, "none", "Modules.ReadLeds", 2},
      {{}, "none", "Api.Ping", 0},
      {{}, "none", "Api.GetPermissions", 0},
      {{"read_diagnostics"}, "none", "Plc.ReadOperatingMode", 0},
      {{"read_diagnostics"}, "none", "Plc.ReadRuntimeInformation", 0},
      {{"read_diagnostics"}, "none", "PlcProgram.Read", 2},
      {{"read_value"}, "none", "PlcProgram.Read", 0},
      {{"read_value"}, "none", "Plc.ReadCpuType", 2},
      {{}, "user", "Plc.ReadOperatingMode", 0},
      {{}, "user", "PlcProgram.Read", 0},
      {{}, "user", "Modules.ReadIdentificationMaintenance", 0},
      // A token that is not one (expired, logged out, invented) has no rights,
      // not even Anonymous's.
      {{"read_diagnostics", "read_value"}, "bad token", "Plc.ReadOperatingMode", 2},
      {{"read_diagnostics", "read_value"}, "bad token", "PlcProgram.Read", 2},
      {{"read_diagnostics", "read_value"}, "bad token", "Api.GetSessionInfo", 2},
      {{}, "bad token", "Api.Ping", 0},
      // Anonymous logging in gets Anonymous's rights, no more.
      {{"read_value"}, "anonymous login", "PlcProgram.Read", 0},
      {{"read_value"}, "anonymous login", "Plc.ReadOperatingMode", 2},
  };
  for (const Case& test : cases) {
    // A new simulator for each case, so neither rights nor sessions carry over from the one
    // before.
    WebApiSettings settings = WithTank(Controller::Defaults());
    settings.anonymousRights = test.anonymous;
    Controller plc(settings);
    const std::string caller = test.caller;
    const std::string token = caller == "user"              ? plc.Login()
                              : caller == "anonymous login" ? plc.Login("Anonymous", "")
                              : caller == "bad token"       ? "AAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                                                            : "";
    // Only "none" may end up without a token. If a login failed, its empty token would turn the
    // case into an anonymous call and test something else.
    ASSERT_EQ(token.empty(), caller == "none") << caller;
    // Borrows the valid params from Methods(), so a method used in the cases must have an entry
    // there. Wrapping one side in std::string makes the comparison go by text instead of by
    // pointer.
    const auto method = std::find_if(Methods().begin(), Methods().end(),
                                     [&](const MethodCase& known) { return known.method == std::string(test.method); });
    const WebJson answer = plc.Post(test.method, method->params, token);
    EXPECT_EQ(ErrorCode(answer), test.error) << test.caller << " " << test.method << ": " << answer.dump();
    if (test.error == 2) {
      EXPECT_EQ(answer["error"]["message"], "Permission denied");
    }
  }
}

TEST(WebApiSimulator, PermissionsListTheCallersRights) {
  WebApiSettings settings = Controller::Defaults();
  // The repeated read_value is dropped and the order of first appearance is kept, which the next
  // two checks rely on.
  ASSERT_EQ(plcsim::ParseRights("read_value,read_diagnostics,read_value", settings.anonymousRights), "");
  EXPECT_EQ(settings.anonymousRights, (std::vector<std::string>{"read_value", "read_diagnostics"}));
  Controller plc(settings);
  EXPECT_EQ(plc.Post("Api.GetPermissions")["result"], WebJson::parse(R"([{"name":"read_value"},{"name":"read_diagnostics"}])"));
  // For the logged-in user the test looks for single entries and not for an exact list, so further
  // rights may be added without breaking it. write_value must stay out.
  const WebJson user = plc.Post("Api.GetPermissions", nullptr, plc.Login())["result"];
  EXPECT_TRUE(std::find(user.begin(), user.end(), WebJson{{"name", "read_diagnostics"}}) != user.end()) << user;
  EXPECT_TRUE(std::find(user.begin(), user.end(), WebJson{{"name", "read_value"}}) != user.end()) << user;
  EXPECT_TRUE(std::find(user.begin(), user.end(), WebJson{{"name", "write_value"}}) == user.end()) << user;
  // An unknown token gets an empty list and no error, even though Anonymous has two rights here.
  EXPECT_EQ(plc.Post("Api.GetPermissions", nullptr, "nope")["result"], WebJson::array());

  std::vector<std::string> rights;
  // "none" is the way to write an empty list. An empty string is not: it is read as one right
  // without a name and refused, as the last check shows.
  EXPECT_EQ(plcsim::ParseRights("none", rights), "");
  EXPECT_TRUE(rights.empty());
  EXPECT_EQ(plcsim::ParseRights("read_value,reed_diagnostics", rights), "unknown right \"reed_diagnostics\"");
  EXPECT_EQ(plcsim::ParseRights("", rights), "unknown right \"\"");
}

TEST(WebApiSimulator, LoginGivesTokensThatIdleOutAndLogoutEnds) {
  Controller plc;
  const std::string token = plc.Login();
  // 28 characters, each from a set of 64: 52 letters, 10 digits, "." and "+".
  ASSERT_EQ(token.size(), 28u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.+"),
            std::string::npos)
      << token;
  // The same user may log in twice at the same instant; the logins give different tokens and count
  // as two sessions.
  const std::string second = plc.Login();
  EXPECT_NE(second, token);
  EXPECT_EQ(plc.simulator.Sessions(), 2u);

  // Each call with the token keeps it: 149 s idle after the last call is fine.
  plc.now += 100s;
  // This call restarts the idle time of the first token only; the second one goes on ageing from
  // its login.
  EXPECT_EQ(ErrorCode(plc.Post("Plc.ReadOperatingMode", nullptr, token)), 0);
  plc.now += 149s;
  EXPECT_EQ(plc.Post("Plc.ReadOperatingMode", nullptr, token)["result"], "run");
  // The first token was last used 149 s ago and lives on, while the second has passed the 150 s
  // limit and no longer counts.
  EXPECT_EQ(plc.simulator.Sessions(), 1u) << "the second token was idle 249 s";
  EXPECT_EQ(ErrorCode(plc.Post("Plc.ReadOperatingMode", nullptr, second)), 2);
  // A call without a token does not keep any session.
  plc.now += 100s;
  // Sent without the token, so its idle time keeps running: 100 s before this ping and 50 s after
  // it make 150 s.
  plc.Post("Api.Ping");
  plc.now += 50s;
  // The limit itself already counts as expired: 149 s was still accepted above, 150 s isn't.
  EXPECT_EQ(ErrorCode(plc.Post("Plc.ReadOperatingMode", nullptr, token)), 2) << "idle exactly 150 s";
  EXPECT_EQ(plc.simulator.Sessions(), 0u);

  const std::string third = plc.Login();
  EXPECT_EQ(plc.Post("Api.GetSessionInfo", nullptr, third)["result"],
            WebJson::parse(R"({"authentication_mode":"local","username":"monitor","runtime_timeout":"PT150S"})"));
  EXPECT_EQ(plc.Post("Api.Logout", nullptr, third)["result"], true);
  // Logout frees the session at once, without waiting for the idle time.
  EXPECT_EQ(plc.simulator.Sessions(), 0u);
  EXPECT_EQ(ErrorCode(plc.Post("Plc.ReadOperatingMode", nullptr, third)), 2);
  EXPECT_EQ(plc.Post("Api.Logout", nullptr, third)["result"], true) << "a logout never tells whether a token exists";
  // Without a token there is no session that could run out, so runtime_timeout is absent.
  EXPECT_EQ(plc.Post("Api.GetSessionInfo")["result"],
            WebJson::parse(R"({"authentication_mode":"none","username":"Anonymous"})"));
}

TEST(WebApiSimulator, LoginFailuresAndLimits) {
  struct Case {
    const char* what;
    WebJson params;
    // Switches in the settings that make a login with the right password fail: loginFails with
    // code 100, noResources with code 4.
    bool loginFails, noResources;
    // Becomes sessionLimit. Two sessions are opened before the login under test, so 2 means full
    // and 100 leaves plenty of room.
    int limit;
    int error;
  };
  const WebJson right = {{"user", "monitor"}, {"password", "s3cret pass"}};
  // A wrong password and an unknown user share code 100, so the answer doesn't tell which of the
  // two was wrong. Missing, mistyped or unknown parameters give -32602 instead, and the mode "umc"
  // has its own code 6.
  const std::vector<Case> cases = {
      {"right", right, false, false, 100, 0},
      {"wrong password", {{"user", "monitor"}, {"password", "s3cret"}}, false, false, 100, 100},
      {"unknown user", {{"user", "admin"}, {"password", "s3cret pass"}}, false, false, 100, 100},
      {"Anonymous needs no password", {{"user", "Anonymous"}, {"password", ""}}, false, false, 100, 0},
      {"switch: login fails", right, true, false, 100, 100},
      {"switch: no resources", right, false, true, 100, 4},
      {"limit reached", right, false, false, 2, 4},
      {"no password", {{"user", "monitor"}}, false, false, 100, -32602},
      {"password a number", {{"user", "monitor"}, {"password", 7}}, false, false, 100, -32602},
      {"unknown parameter", {{"user", "monitor"}, {"password", "s3cret pass"}, {"remember", true}}, false, false, 100,
       -32602},
      {"mode local", {{"user", "monitor"}, {"password", "s3cret pass"}, {"mode", "local"}}, false, false, 100, 0},
      {"mode umc", {{"user", "monitor"}, {"password", "s3cret pass"}, {"mode", "umc"}}, false, false, 100, 6},
  };
  for (const Case& test : cases) {
    WebApiSettings settings = Controller::Defaults();
    settings.loginFails = test.loginFails;
    settings.noResources = test.noResources;
    settings.sessionLimit = test.limit;
    Controller plc(settings);
    // Anonymous sessions count towards the limit like the others. These two fill it in the "limit
    // reached" case, so the next login gets code 4.
    plc.Login("Anonymous", "");
    plc.Login("Anonymous", "");
    const WebJson answer = plc.Post("Api.Login", test.params);
    EXPECT_EQ(ErrorCode(answer), test.error) << test.what << ": " << answer.dump();
  }
  // Before 4.0 a login knows no mode: the parameter breaks the call.
  WebApiSettings old = Controller::Defaults();
  old.firmware = WebApiFirmware::V3_1;
  Controller plc31(old);
  EXPECT_EQ(ErrorCode(plc31.Post("Api.Login", {{"user", "monitor"}, {"password", "s3cret pass"}, {"mode", "local"}})),
            -32602);
  // A token already logged in cannot log in again.
  Controller plc;
  // The inner Login runs to its end before the outer Post starts, so the second login carries a
  // token that is already valid.
  EXPECT_EQ(ErrorCode(plc.Post("Api.Login", {{"user", "monitor"}, {"password", "s3cret pass"}}, plc.Login())), 101);
}

TEST(WebApiSimulator, SessionsFreedByLogoutOrIdleMakeRoomAgain) {
  WebApiSettings settings = Controller::Defaults();
  settings.sessionLimit = 2;
  settings.sessionSeconds = 30;
  Controller plc(settings);
  // Timeline with two places and 30 s of idle time: first logs in at 0 s, another session at 20 s,
  // and from then on the simulator is full.
  const std::string first = plc.Login();
  plc.now += 20s;
  // This token isn't kept, so its session can end only by idling out.
  ASSERT_FALSE(plc.Login().empty());
  EXPECT_TRUE(plc.Login().empty());
  EXPECT_EQ(ErrorCode(plc.Post("Api.Login", {{"user", "monitor"}, {"password", "s3cret pass"}})), 4);
  // Frees one of the two places, so exactly one more login succeeds before the limit is reached
  // again.
  plc.Post("Api.Logout", nullptr, first);
  const std::string third = plc.Login();
  EXPECT_FALSE(third.empty());
  EXPECT_TRUE(plc.Login().empty());
  // The duration follows sessionSeconds. The call also uses the third session, but at the same 20
  // s mark as its login, so both sessions still expire together.
  EXPECT_EQ(plc.Post("Api.GetSessionInfo", nullptr, third)["result"]["runtime_timeout"], "PT30S");
  plc.now += 29s;
  // At 49 s both sessions are 29 s idle and still hold their places. At 50 s both are gone and two
  // logins fit again.
  EXPECT_TRUE(plc.Login().empty());
  plc.now += 1s;  // both are 30 s idle now
  EXPECT_FALSE(plc.Login().empty());
  EXPECT_FALSE(plc.Login().empty());
  // The reported maximum is the configured sessionLimit.
  EXPECT_EQ(plc.Post("Api.GetQuantityStructures")["result"]["webapi_max_parallel_user_sessions"], 2);
}

TEST(WebApiSimulator, ABulkAnswersEachCallInOrderWithItsOwnError) {
  WebApiSettings settings = WithTank(Controller::Defaults());
  // With diagnostics allowed but values not, the first call succeeds and the second is denied
  // within the same bulk.
  settings.anonymousRights = {"read_diagnostics"};
  Controller plc(settings);
  const std::string body = R"([
    {"jsonrpc":"2.0","method":"Plc.ReadOperatingMode","id":7},
    {"jsonrpc":"2.0","method":"PlcProgram.Read","params":{"var":"\"Tank\".Level"},"id":"b"},
    {"jsonrpc":"2.0","method":"Plc.ReadFuture","id":9},
    {"jsonrpc":"2.0","method":"Api.Ping","params":{"extra":1},"id":10},
    42,
    {"jsonrpc":"1.0","method":"Api.Ping","id":11},
    {"jsonrpc":"2.0","method":"Api.Ping"},
    {"jsonrpc":"2.0","method":"Api.Version","id":null}
  ])";
  const auto reply = plc.simulator.Handle(body, "");
  EXPECT_EQ(reply.status, 200);
  // Names are reported in call order, including the denied and the unknown method. The bare 42 has
  // none to report, and only two of the three items naming Api.Ping appear.
  EXPECT_EQ(reply.methods, (std::vector<std::string>{"Plc.ReadOperatingMode", "PlcProgram.Read", "Plc.ReadFuture",
                                                     "Api.Ping", "Api.Ping", "Api.Version"}));
  const WebJson answers = WebJson::parse(reply.body);
  // Eight items went in and one has no id, which leaves seven answers. The last item has
  // "id":null; that counts as an id, so it is answered as answers[6].
  ASSERT_EQ(answers.size(), 7u) << "the notification gets no answer: " << reply.body;
  EXPECT_EQ(answers[0], WebJson::parse(R"({"jsonrpc":"2.0","id":7,"result":"run"})"));
  EXPECT_EQ(answers[1], WebJson::parse(R"({"jsonrpc":"2.0","id":"b","error":{"code":2,"message":"Permission denied"}})"));
  EXPECT_EQ(answers[2], WebJson::parse(R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Method not found"}})"));
  EXPECT_EQ(answers[3], WebJson::parse(R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":"Invalid Params"}})"));
  // An item that isn't an object has no id to repeat, so its answer carries null. The call with
  // the wrong version keeps its 11.
  EXPECT_EQ(answers[4], WebJson::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"));
  EXPECT_EQ(answers[5], WebJson::parse(R"({"jsonrpc":"2.0","id":11,"error":{"code":-32600,"message":"Invalid Request"}})"));
  EXPECT_TRUE(answers[6]["result"].is_number()) << answers[6];
  // The members in a controller's order.
  EXPECT_EQ(reply.body.substr(0, 40), R"([{"jsonrpc":"2.0","id":7,"result":"run"})");
}

// Text that doesn't parse gives -32700; JSON that parses but isn't a valid call gives -32600. An
// empty array is answered with a single error object, not with an array.
TEST(WebApiSimulator, BodiesThatAreNoCallsAtAll) {
  Controller plc;
  const struct {
    const char* body;
    int error;
    // The id expected back: a usable one such as 1 is repeated even when the method is invalid,
    // while an array as id becomes null.
    WebJson id;
  } cases[] = {{"", -32700, nullptr},      {"{\"jsonrpc\":", -32700, nullptr}, {"[1,2", -32700, nullptr},
               {"\"text\"", -32600, nullptr}, {"17", -32600, nullptr},            {"[]", -32600, nullptr},
               {"{}", -32600, nullptr},    {"{\"jsonrpc\":\"2.0\",\"method\":5,\"id\":1}", -32600, 1},
               {"{\"jsonrpc\":\"2.0\",\"method\":\"Api.Ping\",\"id\":[1]}", -32600, nullptr}};
  for (const auto& test : cases) {
    // Goes to Handle directly, because Post can only build well-formed calls.
    const auto reply = plc.simulator.Handle(test.body, "");
    const WebJson answer = WebJson::parse(reply.body);
    EXPECT_EQ(ErrorCode(answer), test.error) << test.body;
    EXPECT_EQ(answer["id"], test.id) << test.body;
    // A refused body reports no methods, even in the last case, where Api.Ping is named.
    EXPECT_TRUE(reply.methods.empty());
  }
  // A lone notification: nothing to answer.
  EXPECT_EQ(plc.simulator.Handle(R"({"jsonrpc":"2.0","method":"Api.Ping"})", "").body, "");
}

TEST(WebApiSimulator, TagReadsByNameWithAndWithoutQuotes) {
  WebApiSettings settings = Controller::Defaults();
  // The name ends at the first "=" outside quotes: "Odd=Name".x=-4 is the tag "Odd=Name".x with
  // the value -4. The rest is JSON, so the quoted 9000000000 stays a string.
  for (const char* line : {"\"Tank\".Level=57.5", "Pump_On=true", "\"Line\".\"Counts\"[3]=\"9000000000\"",
                           "\"Recipe\".Name=\"a=b\"", "\"Odd=Name\".x=-4"}) {
    ASSERT_EQ(plcsim::AddTag(line, settings), "") << line;
  }
  Controller plc(settings);
  const std::string token = plc.Login();
  const struct {
    const char* name;
    const char* value;  // JSON, or nothing for an error
    // 200 means the name is well formed but no such tag exists, 201 that the name itself can't be
    // read. Counts[4] is therefore 200 and Counts[x] 201. Quotes around a part make no difference
    // to which tag is found.
    int error;
  } cases[] = {
      {"\"Tank\".Level", "57.5", 0},          {"Tank.Level", "57.5", 0},
      {"\"Tank\".\"Level\"", "57.5", 0},      {"\"Pump_On\"", "true", 0},
      {"Line.Counts[3]", "\"9000000000\"", 0}, {"\"Recipe\".Name", "\"a=b\"", 0},
      {"\"Odd=Name\".x", "-4", 0},            {"\"Tank\".Volume", nullptr, 200},
      {"\"Line\".Counts[4]", nullptr, 200},   {"\"Tank.Level", nullptr, 201},
      {"Tank..Level", nullptr, 201},          {"\"Tank\".", nullptr, 201},
      {"", nullptr, 201},                     {"Tank Level", nullptr, 201},
      {"\"Line\".Counts[x]", nullptr, 201},   {"\"Line\".Counts[3", nullptr, 201},
  };
  for (const auto& test : cases) {
    const WebJson answer = plc.Post("PlcProgram.Read", {{"var", test.name}}, token);
    EXPECT_EQ(ErrorCode(answer), test.error) << test.name << ": " << answer.dump();
    if (test.value != nullptr) {
      EXPECT_EQ(answer["result"], WebJson::parse(test.value)) << test.name;
    }
  }
  // "simple" gives the same value as leaving the mode out; the mode "raw" is refused as a bad
  // parameter.
  EXPECT_EQ(plc.Post("PlcProgram.Read", {{"var", "Tank.Level"}, {"mode", "simple"}}, token)["result"], 57.5);
  EXPECT_EQ(ErrorCode(plc.Post("PlcProgram.Read", {{"var", "Tank.Level"}, {"mode", "raw"}}, token)), -32602);
  EXPECT_EQ(ErrorCode(plc.Post("PlcProgram.Read", {{"name", "Tank.Level"}}, token)), -32602);
  EXPECT_EQ(ErrorCode(plc.Post("PlcProgram.Read", {{"var", 3}}, token)), -32602);
  const WebJson message = plc.Post("PlcProgram.Read", {{"var", "\"Tank\".Volume"}}, token)["error"]["message"];
  EXPECT_EQ(message, "Address does not exist");
}

TEST(WebApiSimulator, TagLinesAndFiles) {
  WebApiSettings settings;
  EXPECT_EQ(plcsim::AddTag("Level", settings), "\"Level\" is not NAME=JSON");
  // The quote is never closed, so the "=" lies inside it and doesn't separate name from value. The
  // outer pair of quotes belongs to the message.
  EXPECT_EQ(plcsim::AddTag("\"Tank.Level=3", settings), "\"\"Tank.Level=3\" is not NAME=JSON");
  EXPECT_EQ(plcsim::AddTag("Tank..Level=3", settings), "\"Tank..Level\" is not a tag name");
  EXPECT_EQ(plcsim::AddTag("Level=fifty", settings), "the value of Level is not JSON");
  EXPECT_EQ(plcsim::AddTags("# tank\n\nLevel=5\r\nFlow=1.25\nBroken\n", settings), "line 5: \"Broken\" is not NAME=JSON");
  // Lines before the broken one stay in the settings; the error doesn't undo them.
  EXPECT_EQ(settings.tags.at("Level"), 5);
  EXPECT_EQ(settings.tags.at("Flow"), 1.25);
}

TEST(WebApiSimulator, DiagnosticBufferNewestFirstWithCountAndLanguage) {
  Controller probe;  // for its clock
  WebApiSettings settings = Controller::Defaults();
  // Each Controller starts at the same time, so event times counted from the probe also fit the
  // controller under test.
  const std::time_t now = std::chrono::system_clock::to_time_t(probe.now);
  // Given out of order on purpose: the ages of 90 s, 30 s and 2 h must come back as 09:59:30,
  // 09:58:30 and 08:00:00.
  settings.diagnostics = {{0x4302, now - 90}, {0x39C4, now - 30}, {0x4301, now - 7200}};
  Controller plc(settings);
  const std::string token = plc.Login();

  const WebJson all = plc.Post("DiagnosticBuffer.Browse", {{"language", "en-US"}}, token)["result"];
  // Three events from the settings and two that the simulator adds itself; those two sort after
  // the 08:00 entry, so they are older.
  ASSERT_EQ(all["entries"].size(), 5u) << all;
  EXPECT_EQ(all["count_current"], 5);
  EXPECT_EQ(all["language"], "en-US");
  EXPECT_EQ(all["entries"][0]["timestamp"], "2026-01-01T09:59:30.000000000Z");
  EXPECT_EQ(all["entries"][0]["short_text"], "Distributed I/O station lost");
  // text_id is the event number in decimal: 0x39C4 is 14788, and 0x4302 further down is 17154.
  EXPECT_EQ(all["entries"][0]["event"], WebJson::parse(R"({"textlist_id":1,"text_id":14788})"));
  EXPECT_EQ(all["entries"][1]["timestamp"], "2026-01-01T09:58:30.000000000Z");
  EXPECT_EQ(all["entries"][2]["timestamp"], "2026-01-01T08:00:00.000000000Z");
  EXPECT_EQ(all["last_modified"], all["entries"][0]["timestamp"]);
  // The timestamps all have the same fixed-width form, so comparing them as text also compares
  // them in time. The check is strict: no two may be equal.
  for (std::size_t i = 1; i < all["entries"].size(); ++i) {
    EXPECT_GT(all["entries"][i - 1]["timestamp"].get<std::string>(), all["entries"][i]["timestamp"].get<std::string>());
  }

  const WebJson two = plc.Post("DiagnosticBuffer.Browse",
                               {{"language", "en-US"},
                                {"count", 2},
                                {"filters", {{"mode", "include"}, {"attributes", {"short_text"}}}}},
                               token)["result"];
  ASSERT_EQ(two["entries"].size(), 2u);
  EXPECT_EQ(two["entries"][1], WebJson::parse(R"({"timestamp":"2026-01-01T09:58:30.000000000Z","status":"incoming",
    "short_text":"Operating mode change from STARTUP to RUN","event":{"textlist_id":1,"text_id":17154}})"));
  // count limits only the entries returned; count_current still gives the size of the whole
  // buffer.
  EXPECT_EQ(two["count_current"], 5);

  const WebJson none = plc.Post("DiagnosticBuffer.Browse", {{"language", "en-US"}, {"count", 0}}, token)["result"];
  // With a count of 0 the entries member is left out rather than sent empty, while last_modified
  // is still filled in.
  EXPECT_FALSE(none.contains("entries"));
  EXPECT_EQ(none["last_modified"], "2026-01-01T09:59:30.000000000Z");

  const WebJson german = plc.Post("DiagnosticBuffer.Browse", {{"language", "de-DE"}, {"count", 1}}, token)["result"];
  // An unsupported language is no error: it is reported as "invalid" and the text falls back to
  // the two ids, here list 1 and text 14788.
  EXPECT_EQ(german["language"], "invalid");
  EXPECT_EQ(german["entries"][0]["short_text"], "#1, 14788");

  // One fault in each: no language, a negative count, a count given as a string and an unknown
  // filter mode.
  for (const WebJson& params :
       {WebJson{{"count", 2}}, WebJson{{"language", "en-US"}, {"count", -1}}, WebJson{{"language", "en-US"}, {"count", "2"}},
        WebJson{{"language", "en-US"}, {"filters", {{"mode", "only"}, {"attributes", {"short_text"}}}}}}) {
    EXPECT_EQ(ErrorCode(plc.Post("DiagnosticBuffer.Browse", params, token)), -32602) << params;
  }
}

TEST(WebApiSimulator, ModeLedsAndRuntimeFromTheOptions) {
  const struct {
    // 0x48 must give the same word as 0x08, so bit 0x40 has no influence on the answer.
    int modeByte;
    const char* word;
  } modes[] = {{0x08, "run"}, {0x04, "stop"}, {0x48, "run"}, {0x05, "startup"}, {0x0A, "hold"},
               {0x0D, "stop"}, {0x01, "stop"}, {0x00, "unknown"}};
  for (const auto& mode : modes) EXPECT_EQ(plcsim::OperatingModeWord(mode.modeByte), mode.word) << mode.modeByte;

  const struct {
    const char* mode;
    // Each entry is an LED's name and whether it flashes. SF, BUS1F and EXTF all show up in the
    // single "error" LED; when one is steady and another flashes, as in the last case, steady
    // wins.
    std::vector<plcsim::LitLed> leds;
    const char* expected;
  } cases[] = {
      {"run", {}, R"([{"type":"run_stop","status":"on","colors":["green"]},{"type":"error","status":"off"},
                     {"type":"maintenance","status":"off"}])"},
      {"stop", {{"SF", false}}, R"([{"type":"run_stop","status":"on","colors":["yellow"]},
                     {"type":"error","status":"on","colors":["red"]},{"type":"maintenance","status":"off"}])"},
      {"run", {{"BUS1F", true}}, R"([{"type":"run_stop","status":"on","colors":["green"]},
                     {"type":"error","status":"flashing","colors":["red"],"period":"PT0.500S"},{"type":"maintenance","status":"off"}])"},
      {"hold", {{"BUS1F", true}, {"EXTF", false}}, R"([{"type":"run_stop","status":"flashing","colors":["yellow"],"period":"PT0.500S"},
                     {"type":"error","status":"on","colors":["red"]},{"type":"maintenance","status":"off"}])"},
  };
  for (const auto& test : cases) {
    WebApiSettings settings = Controller::Defaults();
    settings.mode = test.mode;
    settings.leds = test.leds;
    Controller plc(settings);
    const std::string token = plc.Login();
    // The same mode setting drives both the operating mode and the run_stop LED: green for run,
    // yellow for stop, flashing yellow for hold.
    EXPECT_EQ(plc.Post("Plc.ReadOperatingMode", nullptr, token)["result"], test.mode);
    EXPECT_EQ(plc.Post("Modules.ReadLeds", {{"hwid", 49}}, token)["result"]["leds"], WebJson::parse(test.expected))
        << test.mode;
  }

  WebApiSettings settings = Controller::Defaults();
  // Milliseconds come back as durations in seconds with three decimals: 1250 becomes PT1.250S and
  // 7 becomes PT0.007S. The longest cycle stays as set even though the last one is longer, and the
  // shortest is 7 ms as well.
  settings.lastCycleMs = 1250;
  settings.longestCycleMs = 7;
  settings.cpuLoadPercent = 61;
  settings.communicationLoadPercent = 18;
  Controller plc(settings);
  const std::string token = plc.Login();
  const WebJson runtime = plc.Post("Plc.ReadRuntimeInformation", nullptr, token)["result"];
  EXPECT_EQ(runtime["cycle_time"]["actual"],
            WebJson::parse(R"({"shortest":"PT0.007S","current":"PT1.250S","longest":"PT0.007S"})"));
  EXPECT_EQ(runtime["load"]["actual"]["program_load_cyclic_program_obs_percentage"], 61);
  EXPECT_EQ(runtime["load"]["actual"]["current_communication_load_percentage"], 18);
  // The system time comes from the test's clock, which hasn't moved since the start.
  EXPECT_EQ(plc.Post("Plc.ReadSystemTime", nullptr, token)["result"]["timestamp"], "2026-01-01T10:00:00.000000000Z");
}

TEST(WebApiSimulator, ModulesFindTheCpuAndItsIdentity) {
  Controller plc;
  const std::string token = plc.Login();
  // Without params the answer starts at the device, with the CPU (hwid 49) as its one child.
  // Asking for hwid 49 with mode "node" returns the CPU itself as the first node.
  const WebJson root = plc.Post("Modules.Browse", nullptr, token)["result"]["nodes"];
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0]["type"], "device");
  ASSERT_EQ(root[0]["children"].size(), 1u);
  EXPECT_EQ(root[0]["children"][0]["subtype"], "cpu");
  EXPECT_EQ(root[0]["children"][0]["hwid"], 49);
  EXPECT_EQ(plc.Post("Modules.Browse", {{"hwid", 49}, {"mode", "node"}}, token)["result"]["nodes"][0]["hwid"], 49);
  // An hwid that doesn't exist gives 1100 in both module methods, whereas leaving out a required
  // hwid is a parameter error.
  EXPECT_EQ(ErrorCode(plc.Post("Modules.Browse", {{"hwid", 50}}, token)), 1100);
  EXPECT_EQ(ErrorCode(plc.Post("Modules.ReadLeds", {{"hwid", 50}}, token)), 1100);
  EXPECT_EQ(ErrorCode(plc.Post("Modules.ReadLeds", nullptr, token)), -32602);

  const WebJson im0 = plc.Post("Modules.ReadIdentificationMaintenance", {{"hwid", 49}, {"number", 0}, {"type", "actual"}},
                               token)["result"]["data"];
  // The identification data ends the order number with a blank, 20 characters in all;
  // Plc.ReadCpuType gives the same number without it.
  EXPECT_EQ(im0["order_number"], "6ES7 516-3AN02-0AB0 ");
  EXPECT_EQ(im0["software_revision"], WebJson::parse(R"({"type":"V","major":4,"minor":1,"patch":2})"));
  EXPECT_EQ(plc.Post("Plc.ReadCpuType", nullptr, token)["result"]["order_number"], "6ES7 516-3AN02-0AB0");
  // Numbers 1 and 4 are both refused, but with different codes, so a client can tell the two cases
  // apart.
  EXPECT_EQ(ErrorCode(plc.Post("Modules.ReadIdentificationMaintenance", {{"hwid", 49}, {"number", 1}}, token)), 1103);
  EXPECT_EQ(ErrorCode(plc.Post("Modules.ReadIdentificationMaintenance", {{"hwid", 49}, {"number", 4}}, token)), 1101);
}

TEST(WebApiSimulator, PingIsOneIdPerStart) {
  // Both controllers have the same settings and the same clock, so the id can't be derived from
  // those alone if the two are to differ.
  Controller first;
  Controller second;
  const WebJson id = first.Post("Api.Ping")["result"];
  ASSERT_TRUE(id.is_string());
  EXPECT_EQ(id.get<std::string>().size(), 28u);
  // Repeated pings must return the same id for as long as the simulator object lives.
  EXPECT_EQ(first.Post("Api.Ping")["result"], id);
  EXPECT_NE(second.Post("Api.Ping")["result"], id);
}
