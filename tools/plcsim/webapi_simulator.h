// The simulated controller's Web API: JSON-RPC 2.0 answers to the body of one
// HTTP POST and its X-Auth-Token header, with sessions, rights and the
// methods of a chosen firmware. No sockets here: webapi_server.h serves it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "canned_answers.h"

namespace plcsim {

using WebJson = nlohmann::ordered_json;

// The firmware generations whose method sets differ.
enum class WebApiFirmware { V2_9, V3_0, V3_1, V4_0, V4_1 };
// "2.9", "3.0", "3.1", "4.0" or "4.1".
std::optional<WebApiFirmware> ParseWebApiFirmware(const std::string& text);

// The mode word of Plc.ReadOperatingMode for the S7 mode byte that --mode
// gives (the current mode in its low four bits).
std::string OperatingModeWord(int modeByte);

struct WebApiSettings {
  WebApiFirmware firmware = WebApiFirmware::V4_1;
  std::vector<std::string> anonymousRights;  // what calls without a token may do
  std::string user;                          // empty: nobody but Anonymous can log in
  std::string password;
  bool loginFails = false;   // every login answers 100
  bool noResources = false;  // every login answers 4
  int sessionSeconds = 150;  // idle time after which a token is dropped
  int sessionLimit = 100;    // sessions at once
  std::string mode = "run";  // Plc.ReadOperatingMode's word
  std::string modeSelector = "run";  // Plc.ReadModeSelectorState's word: run, stop, no_switch, unknown
  std::vector<LitLed> leds;  // lit S7 fault LEDs: the error LED shows them
  int lastCycleMs = 4;
  int longestCycleMs = 13;
  int cpuLoadPercent = 9;
  int communicationLoadPercent = 3;
  // The newest diagnostic events; two older built-in ones follow them.
  std::vector<DiagnosticEvent> diagnostics;
  // PlcProgram.Read's tags, by their name in canonical form (TagKey).
  std::map<std::string, WebJson> tags;
};

// Every permission name a controller knows; the rights of --webapi-anonymous
// must be among them.
const std::vector<std::string>& KnownRights();
// The rights of a comma list ("read_diagnostics,read_value" or "none"); an
// empty text, or what is wrong.
std::string ParseRights(const std::string& list, std::vector<std::string>& rights);

// A tag name split into its parts without their quotes, joined by dots:
// "\"Tank\".Level", "Tank.\"Level\"" and "Tank.Level" are all "Tank.Level".
// Nothing for a name that is not one (unbalanced quotes, empty parts, a
// broken index).
std::optional<std::string> TagKey(const std::string& name);
// Adds a tag from "NAME=JSON" (a --tag value or a line of --tags); an empty
// text, or what is wrong.
std::string AddTag(const std::string& line, WebApiSettings& settings);
// Adds the tags of a file's text: "NAME=JSON" lines, blank lines and lines
// starting with # skipped; an empty text, or "line N: " and what is wrong.
std::string AddTags(const std::string& text, WebApiSettings& settings);

struct WebApiReply {
  int status = 200;                  // HTTP status
  std::string body;                  // empty when nothing is answered
  std::vector<std::string> methods;  // the methods called, for the log
};

class WebApiSimulator {
 public:
  // A restart of the CPU: Api.Ping answers a new CPU id.
  void Restart() { cpuId_ = NewToken(); }
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit WebApiSimulator(WebApiSettings settings, Clock clock = std::chrono::system_clock::now);

  // Answers one POST body; `token` is the X-Auth-Token header, empty when
  // there was none.
  WebApiReply Handle(const std::string& body, const std::string& token);

  // The sessions alive now.
  std::size_t Sessions();

 private:
  struct Session {
    std::string user;
    std::vector<std::string> rights;
    std::chrono::system_clock::time_point lastUse;
  };
  // Who a request runs as: Anonymous (no token), a session, or nobody (a
  // token that is not, or no longer, one).
  struct Caller {
    Session* session = nullptr;
    bool badToken = false;
  };

  WebJson Answer(const WebJson& call, Caller& caller, const std::string& token, std::string& method);
  WebJson Call(const std::string& method, const WebJson& params, Caller& caller, const std::string& token);
  const std::vector<std::string>& RightsOf(const Caller& caller) const;
  void DropIdleSessions();
  std::string NewToken();

  WebJson Login(const WebJson& params, const Caller& caller);
  WebJson Logout(const std::string& token);
  WebJson SessionInfo(const Caller& caller) const;
  WebJson DiagnosticBuffer(const WebJson& params) const;
  WebJson ModulesBrowse(const WebJson& params) const;
  WebJson Leds() const;
  WebJson IdentificationMaintenance(const WebJson& params) const;
  WebJson RuntimeInformation() const;
  WebJson ReadTag(const WebJson& params) const;

  WebApiSettings settings_;
  Clock clock_;
  std::mt19937_64 random_;
  std::string cpuId_;  // Api.Ping's answer, new at each start
  std::map<std::string, Session> sessions_;
};

}  // namespace plcsim
