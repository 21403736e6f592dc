// The JSON-RPC envelope of webapi_protocol.h: bulk bodies, the answers to
// them, error texts, and the login's call and token.
#include "plc/webapi/webapi_protocol.h"

#include <charconv>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "plc/webapi/webapi_json.h"
#include "text/peer_text.h"

namespace quelbar::webapi {

namespace {

// Nesting beyond this is refused before any value is built: no answer of the
// API comes near it, and the decoders' copies and walks stay shallow.
constexpr int kMostDepth = 64;

// A first pass over the body with the parser's event interface: it refuses
// deep nesting, and keeps the text of a result that is a bare floating-point
// number ("2.00874" would come back from a double as written only by luck,
// "2.00" never). Answers are counted as the body lists them: the body itself
// when it is an object, else each element of its array.
class BodyScan : public Json::json_sax_t {
 public:
  std::map<std::size_t, std::string> resultNumberTexts;  // by the answer's place in the body
  std::string problem;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t& text) override {
    if (depth_ == AnswerDepth() && resultNext_) resultNumberTexts[answer_] = text;
    return Value();
  }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    if (depth_ == AnswerDepth()) resultNext_ = name == "result";
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    problem = "no JSON (broken at byte " + std::to_string(position) + ")";
    return false;
  }

 private:
  int AnswerDepth() const { return topIsArray_ ? 2 : 1; }

  bool Value() {
    if (topIsArray_ && depth_ == 1) answer_ = answers_++;
    resultNext_ = false;
    return true;
  }
  bool Open(bool array) {
    if (depth_ == 0) topIsArray_ = array;
    Value();
    if (++depth_ > kMostDepth) {
      problem = "JSON nested deeper than " + std::to_string(kMostDepth) + " levels";
      return false;
    }
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool topIsArray_ = false;
  bool resultNext_ = false;
  std::size_t answers_ = 0;
  std::size_t answer_ = 0;
};

// The call an answer's id names (0-based): the ids we send are 1..n, written
// back as numbers or, by some writers, as strings of digits.
std::optional<std::size_t> CallOfId(const Json& answer, std::size_t callCount) {
  const Json* id = Member(answer, "id");
  if (!id) return std::nullopt;
  std::optional<std::int64_t> number = WholeNumber(*id);
  if (id->is_string()) {
    const auto& text = id->get_ref<const std::string&>();
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    std::int64_t digits = 0;
    std::from_chars(text.data(), text.data() + text.size(), digits);
    number = digits;
  }
  if (!number || *number < 1 || static_cast<std::uint64_t>(*number) > callCount) return std::nullopt;
  return static_cast<std::size_t>(*number - 1);
}

struct ListedAnswer {
  CallAnswer answer;
  std::optional<std::size_t> call;  // named by its id
};

// An element is an answer when it holds a result or an error; `jsonrpc` (in
// any spelling, or missing) and other members are not looked at.
std::optional<ListedAnswer> ReadAnswer(const Json& element, std::size_t callCount) {
  const Json* error = Member(element, "error");
  const Json* result = Member(element, "result");
  if (error && !error->is_null()) {
    ListedAnswer listed{{}, CallOfId(element, callCount)};
    listed.answer.kind = CallAnswer::Kind::Error;
    const Json* code = Member(*error, "code");
    const std::optional<std::int64_t> number = code ? WholeNumber(*code) : std::nullopt;
    if (number && *number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max()) listed.answer.errorCode = static_cast<int>(*number);
    const Json* message = error->is_string() ? error : Member(*error, "message");
    if (message && message->is_string()) listed.answer.errorMessage = message->get<std::string>();
    return listed;
  }
  if (result) {
    ListedAnswer listed{{}, CallOfId(element, callCount)};
    listed.answer.kind = CallAnswer::Kind::Result;
    JsonOf(listed.answer.result) = *result;
    return listed;
  }
  return std::nullopt;
}

const char* OurWords(int code) {
  switch (code) {
    case -32700:
      return "parse error";
    case -32600:
      return "invalid request";
    case kMethodNotFound:
      return "method not found";
    case -32602:
      return "invalid params";
    case 1:
      return "internal error";
    case kPermissionDenied:
      return "permission denied";
    case 3:
      return "system is busy";
    case kNoResources:
      return "no resources (session limit)";
    case kLoginFailed:
      return "login failed";
    case 101:
      return "already authenticated";
    case 102:
      return "password expired";
    case 200:
      return "address does not exist";
    case 201:
      return "invalid address";
    case 202:
      return "variable is not a structure";
    case 203:
      return "invalid array index";
    case 204:
      return "unsupported address";
    default:
      return "";
  }
}

}  // namespace

std::string BulkBody(const std::vector<Call>& calls) {
  std::string body = "[";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (i > 0) body += ',';
    body += R"({"jsonrpc":"2.0","method":)" + CompactJson(calls[i].method);
    if (!calls[i].params.empty()) body += R"(,"params":)" + calls[i].params;
    body += R"(,"id":)" + std::to_string(i + 1) + "}";
  }
  return body + "]";
}

BulkAnswer DecodeBulk(std::string_view body, std::size_t callCount) {
  BulkAnswer bulk;
  bulk.answers.resize(callCount);
  BodyScan scan;
  if (!Json::sax_parse(body.begin(), body.end(), &scan) || !scan.problem.empty()) {
    bulk.problem = scan.problem.empty() ? "no JSON" : scan.problem;
    return bulk;
  }
  const Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
  if (!parsed.is_object() && !parsed.is_array()) {
    bulk.problem = parsed.is_discarded() ? "no JSON" : "JSON " + std::string(parsed.type_name()) + ", not an answer";
    return bulk;
  }

  std::vector<ListedAnswer> listed;
  const auto take = [&](const Json& element, std::size_t place) {
    std::optional<ListedAnswer> answer = ReadAnswer(element, callCount);
    if (!answer) return;
    const auto text = scan.resultNumberTexts.find(place);
    if (answer->answer.ok() && JsonOf(answer->answer.result).is_number_float() && text != scan.resultNumberTexts.end()) {
      answer->answer.resultNumberText = text->second;
    }
    listed.push_back(std::move(*answer));
  };
  if (parsed.is_object()) {
    take(parsed, 0);
  } else {
    for (std::size_t place = 0; place < parsed.size(); ++place) take(parsed[place], place);
  }
  if (listed.empty() && !(parsed.is_array() && parsed.empty())) {
    bulk.problem = "no result or error in the answer";
    return bulk;
  }

  // A lone error that names none of the calls refuses them all.
  if (listed.size() == 1 && listed[0].answer.kind == CallAnswer::Kind::Error && !listed[0].call) {
    for (CallAnswer& answer : bulk.answers) answer = listed[0].answer;
    return bulk;
  }
  std::vector<bool> named(callCount, false);
  bool byId = true;
  for (const ListedAnswer& answer : listed) {
    if (!answer.call || named[*answer.call]) {
      byId = false;
      break;
    }
    named[*answer.call] = true;
  }
  for (std::size_t place = 0; place < listed.size(); ++place) {
    const std::size_t call = byId ? *listed[place].call : place;
    if (call < callCount) bulk.answers[call] = std::move(listed[place].answer);
  }
  return bulk;
}

std::string ErrorText(const CallAnswer& answer, const std::vector<std::string_view>& secrets) {
  if (answer.kind == CallAnswer::Kind::Missing) return "no answer";
  if (answer.kind == CallAnswer::Kind::Result) return "no error";
  std::string words = PeerText(answer.errorMessage, secrets);
  if (words.empty()) words = OurWords(answer.errorCode);
  std::string text = "error " + std::to_string(answer.errorCode);
  if (!words.empty()) text += " (" + words + ")";
  return text;
}

namespace {

void MaskStrings(Json& value, const std::vector<std::string_view>& secrets) {
  // Results are shallow; the stack holds what is still to be walked, so depth costs no recursion.
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json& next = *pending.back();
    pending.pop_back();
    if (next.is_string()) {
      quelbar::MaskSecrets(next.get_ref<std::string&>(), secrets);
    } else if (next.is_structured()) {
      for (Json& inner : next) pending.push_back(&inner);
    }
  }
}

}  // namespace

void MaskSecrets(std::vector<CallAnswer>& answers, const std::vector<std::string_view>& secrets) {
  for (CallAnswer& answer : answers) {
    quelbar::MaskSecrets(answer.errorMessage, secrets);
    MaskStrings(JsonOf(answer.result), secrets);
  }
}

Secret LoginBody(std::string_view user, const Secret& password) {
  // The keys in the order a Json object writes them: sorted.
  static const char kHead[] = R"([{"jsonrpc":"2.0","method":"Api.Login","params":{"password":)";
  static const char kUser[] = R"(,"user":)";
  static const char kTail[] = R"(},"id":1}])";
  // An escaped byte takes at most six: room for all from the start.
  Secret body(sizeof kHead + sizeof kUser + sizeof kTail + 6 * (user.size() + password.size()) + 8);
  body.Append(kHead);
  AppendJsonString(body, password.Reveal());
  body.Append(kUser);
  AppendJsonString(body, user);
  body.Append(kTail);
  return body;
}

bool IsTokenText(std::string_view text) {
  if (text.empty() || text.size() > 1024) return false;
  for (const char c : text) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

std::optional<Secret> TakeToken(Json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto member = result.find("token");
  if (member == result.end() || !member->is_string()) return std::nullopt;
  std::string& text = member->get_ref<std::string&>();
  std::optional<Secret> token;
  if (IsTokenText(text)) token.emplace(text);
  WipeString(text);
  return token;
}

std::optional<Secret> TakeToken(CallResult& result) { return TakeToken(JsonOf(result)); }

}  // namespace quelbar::webapi
