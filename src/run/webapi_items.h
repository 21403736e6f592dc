// The items of a Web API scan: the calls each health item and value needs,
// in one bulk request, and each answer judged into its finding and channels
// as the S7 road's are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plc/webapi/webapi_protocol.h"
#include "run/health_words.h"
#include "run/value_line.h"

namespace quelbar {

struct Run;
class WebScan;

// The calls of a scan and where each item's answer is.
struct Plan {
  std::vector<webapi::Call> calls;
  int mode = -1, runtime = -1, diagnostics = -1, clock = -1, leds = -1, browse = -1, ping = -1, selector = -1;
  std::vector<int> values;
  int Add(webapi::Call call) {
    calls.push_back(std::move(call));
    return static_cast<int>(calls.size()) - 1;
  }
  int Add(std::string method) { return Add(webapi::Call{std::move(method), {}}); }
};

// The health choice as this road reads it: All takes the load too; Changes
// needs the program's checksum, which this road does not offer.
HealthChoice WebHealth(const HealthChoice& chosen);

// The calls of the health items; the LEDs need the CPU's hardware id, which
// a first scan learns from Modules.Browse.
void PlanHealth(Plan& plan, const HealthChoice& choice, const std::optional<std::int64_t>& hwid);
void PlanValues(Plan& plan, const std::vector<ValueDefinition>& values);

// The answer at a plan's index; a missing one for an index not planned.
const webapi::CallAnswer& AnswerAt(const std::vector<webapi::CallAnswer>& answers, int index);
// What the road's words for a refused call add: the right it needs.
std::string RefusalText(const webapi::CallAnswer& answer, const char* right);

// The health items and values of a scan from their answers.
void JudgeScan(Run& run, WebScan& scan, const HealthChoice& choice, const Plan& plan,
               const std::vector<webapi::CallAnswer>& answers, const std::vector<ValueDefinition>& values);

// The values a PRTG sensor has room for after the road's channels:
// connection, login, request, logout and response time.
std::vector<ValueDefinition> ValuesWithRoom(Run& run, const HealthChoice& choice);

// The scan's calls, asked and judged. False when no answer came.
bool AskAndJudge(Run& run, WebScan& scan, const HealthChoice& choice, Plan& plan,
                 const std::vector<ValueDefinition>& values);

}  // namespace quelbar
