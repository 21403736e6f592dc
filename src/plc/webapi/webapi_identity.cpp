// What the controller says about itself: its CPU module, the API's methods
// and rights, its version, type, order number and firmware, its session
// limit and the id a restart renews.
#include <string>
#include <vector>

#include "plc/webapi/webapi_json.h"
#include "plc/webapi/webapi_protocol.h"
#include "text/number_text.h"
#include "text/text.h"
#include "text/peer_text.h"

namespace quelbar::webapi {

namespace {

// Names the JSON type but not the value, so the answer's content stays out of the message: `true`
// as a version gives "version is JSON boolean, not a number".
std::string TypeProblem(const char* what, const Json& value, const char* wanted) {
  return std::string(what) + " is JSON " + value.type_name() + ", not " + wanted;
}

}  // namespace

Decoded<std::int64_t> DecodeCpuHwid(const Json& result) {
  const Json* nodes = Member(result, "nodes");
  if (!nodes || !nodes->is_array()) {
    return Rejected{"no list of modules"};
  }
  // The tree is walked with a list of the nodes still to look at, in the
  // order they are listed, so that its depth costs no stack.
  std::vector<const Json*> pending;
  // Pushed in reverse because the list is taken from its end: for modules A and B, where A has the
  // child C, the visits run A, C, B.
  for (auto node = nodes->rbegin(); node != nodes->rend(); ++node) pending.push_back(&*node);
  while (!pending.empty()) {
    const Json& node = *pending.back();
    pending.pop_back();
    // A missing type or subtype becomes an empty word and matches nothing, and so does an element
    // that is no object.
    if (LowerWord(StringMember(node, "type").value_or("")) == "module" &&
        LowerWord(StringMember(node, "subtype").value_or("")) == "cpu") {
      const std::optional<std::int64_t> hwid = WholeMember(node, "hwid");
      // A CPU without a usable id does not end the search: its children and the nodes after it are
      // still looked at. Zero counts as an id.
      if (hwid && *hwid >= 0) return *hwid;
    }
    const Json* children = Member(node, "children");
    if (!children || !children->is_array()) continue;
    for (auto child = children->rbegin(); child != children->rend(); ++child) pending.push_back(&*child);
  }
  return Rejected{"no CPU module with a hardware id"};
}

Decoded<std::string> DecodeCpuId(const Json& result) {
  // The type is checked first because get_ref throws on anything but a string. The id is returned
  // unchanged, without the PeerText step that names go through.
  if (!result.is_string() || result.get_ref<const std::string&>().empty()) return Rejected{"no CPU id"};
  return result.get<std::string>();
}

Decoded<std::vector<std::string>> DecodeNameList(const Json& result) {
  if (!result.is_array()) {
    return Rejected{TypeProblem("name list", result, "a list")};
  }
  std::vector<std::string> names;
  for (const Json& entry : result) {
    // Entries without a string name are dropped, so the list can be shorter than the answer. An
    // empty array gives an empty list, not a rejection.
    if (std::optional<std::string> name = StringMember(entry, "name")) names.push_back(PeerText(*name));
  }
  return names;
}

Decoded<std::string> DecodeVersion(const Json& result) {
  if (result.is_number()) return result.dump();  // a double as its shortest text that reads back the same
  // A writer that quotes the number is forgiven.
  if (result.is_string() && ParseDecimal(result.get_ref<const std::string&>())) return result.get<std::string>();
  return Rejected{TypeProblem("version", result, "a number")};
}

// Prefers the digits DecodeBulk kept, since 2.00 read back from its double would be written "2.0".
// Integers, quoted versions and answers without kept text go on to the decoder of the bare result.
Decoded<std::string> DecodeVersion(const CallAnswer& answer) {
  const Json& result = JsonOf(answer.result);
  if (answer.ok() && result.is_number_float() && ParseDecimal(answer.resultNumberText)) {
    return answer.resultNumberText;
  }
  return DecodeVersion(result);
}

Decoded<CpuType> DecodeCpuType(const Json& result) {
  const std::optional<std::string> product = StringMember(result, "product_name");
  const std::optional<std::string> order = StringMember(result, "order_number");
  // One of the two is enough, and the other is then left empty. A result that is no object has
  // neither and is rejected here.
  if (!product && !order) {
    return Rejected{"no product name or order number"};
  }
  return CpuType{PeerText(product.value_or("")), PeerText(order.value_or(""))};
}

Decoded<Identification> DecodeIdentification(const Json& result) {
  // The record stands in `data`; a writer that leaves that level out is forgiven.
  const Json* data = Member(result, "data");
  // Once `data` is present it is used whatever its type: if it is null, the lookups below find
  // nothing and the answer is rejected, even when the outer level holds the members.
  const Json& record = data ? *data : result;
  const std::optional<std::string> order = StringMember(record, "order_number");
  std::string firmware;
  if (const Json* revision = Member(record, "software_revision")) {
    const auto major = WholeMember(*revision, "major");
    const auto minor = WholeMember(*revision, "minor");
    const auto patch = WholeMember(*revision, "patch");
    // All three parts or no firmware text at all, as a partial one could pass for another version.
    // Type "V" with 2, 9 and 4 gives "V2.9.4", and zero is a valid part.
    if (major && minor && patch && *major >= 0 && *minor >= 0 && *patch >= 0) {
      std::string letter = PeerText(StringMember(*revision, "type").value_or("V"));
      // value_or above covers a missing type; this covers one that is present but comes out of
      // PeerText empty.
      firmware = (letter.empty() ? "V" : letter) + std::to_string(*major) + "." + std::to_string(*minor) + "." +
                 std::to_string(*patch);
    }
  }
  if (!order && firmware.empty()) {
    return Rejected{"no order number or firmware revision"};
  }
  return Identification{PeerText(order.value_or("")), firmware};
}

Decoded<std::int64_t> DecodeSessionLimit(const Json& result) {
  const std::optional<std::int64_t> limit = WholeMember(result, "webapi_max_parallel_user_sessions");
  // Zero is refused along with negative numbers, so a caller that gets a limit can count on at
  // least one session.
  if (limit && *limit > 0) return *limit;
  return Rejected{"no session limit"};
}

// These overloads unwrap the result and pass it on, so both forms decide alike. The DecodeVersion
// among them has no kept digits to draw on; the one taking a CallAnswer does.
Decoded<std::int64_t> DecodeCpuHwid(const CallResult& result) { return DecodeCpuHwid(JsonOf(result)); }
Decoded<std::string> DecodeCpuId(const CallResult& result) { return DecodeCpuId(JsonOf(result)); }
Decoded<std::vector<std::string>> DecodeNameList(const CallResult& result) { return DecodeNameList(JsonOf(result)); }
Decoded<std::string> DecodeVersion(const CallResult& result) { return DecodeVersion(JsonOf(result)); }
Decoded<CpuType> DecodeCpuType(const CallResult& result) { return DecodeCpuType(JsonOf(result)); }
Decoded<Identification> DecodeIdentification(const CallResult& result) { return DecodeIdentification(JsonOf(result)); }
Decoded<std::int64_t> DecodeSessionLimit(const CallResult& result) { return DecodeSessionLimit(JsonOf(result)); }

// The parameters are serialized here because BulkBody pastes them into the request as they stand.
// The nested braces become a JSON object because each inner list is a pair that starts with a
// string; hwid 49 gives {"hwid":49,"number":0,"type":"actual"}.
Call IdentificationCall(std::int64_t hwid) {
  return Call{"Modules.ReadIdentificationMaintenance", CompactJson({{"hwid", hwid}, {"number", 0}, {"type", "actual"}})};
}

}  // namespace quelbar::webapi
