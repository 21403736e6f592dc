// The road from a controller's bytes to the probe's values: a controller
// inside this process (fuzz/loopback_peer.h) answers the real, patched Snap7
// client, which the probe drives through its own facade (TS7Client and the
// requests of plc/requests.h), and what Snap7 hands back goes on to the
// probe's decoders, as in a run.
//
// Input: the low seven bits of byte 0 pick the requests of the session
// (RequestKind, modulo their number). For the process values, byte 1 gives
// how many (1 to 24, so that some sessions need two calls) and the next bytes
// pick each value from kValueLines. All bytes after these are what the
// controller sends, after the last of which it ends the stream:
// - as they stand (bit 7 of byte 0 clear): from the controller's first byte
//   on, the connection confirm (ISO on TCP), the answer to the set-up of the
//   communication, then the answers to the requests, back to back;
// - framed (bit 7 set): the answers' S7 parts, each with the number of ISO
//   fragments to send it in, and the target adds the ISO framing (Framed
//   below), so that answers in many fragments are as easy to reach as in one.
//
// Besides running clean under AddressSanitizer and UBSan, every result must
// keep the promises the run relies on (see the checks below).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/loopback_peer.h"
#include "plc/s7/connection.h"
#include "plc/s7/firmware_version.h"
#include "plc/s7/health_records.h"
#include "plc/s7/requests.h"
#include "plc/s7/s7_address.h"
#include "plc/s7/s7_client.h"
#include "plc/s7/szl_view.h"
#include "plc/s7/value_decoding.h"
#include "plc/s7/value_reads.h"
#include "text/date_time.h"

namespace {

using fuzzing::Require;
using quelbar::Outcome;
using quelbar::Reply;
using quelbar::TS7Client;

// Below the connection's retry pause, so a failed connection is not tried
// again; every request then waits for its answer up to this long. The peer's
// end of stream answers each read past the script at once, so the bound is
// only reached when the peer thread is starved of the processor.
constexpr std::int64_t kRemainingMs = 1000;

class FuzzContext : public quelbar::RequestContext {
 public:
  void Trace(std::string_view) override {}
  void Pause(int) override {}
  std::int64_t RemainingMs() override { return kRemainingMs; }
  std::int64_t MonotonicMs() override { return 0; }
  // The fuzzer's time never runs out; a request stopped by it would be a fault.
  void TimeSpent() override { Require(false, "the run's time never runs out here"); }
};

// The answer to the connection request that Snap7 sends for rack 0, slot 2.
constexpr unsigned char kConnectionConfirm[] = {0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x00, 0x01, 0x00, 0x00, 0x00,
                                                0xC0, 0x01, 0x0A, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02};

constexpr unsigned char kFramedBit = 0x80;

// The bytes a controller sends for the framed form: the connection confirm,
// then for each record (a fragment count, 0 counting as 1; the S7 part's
// length, 16 bits big-endian; the S7 part, cut short by the end of the input)
// that many COTP data fragments of about equal size, the last one marked as
// the end of the answer, each in its TPKT.
std::string Framed(const unsigned char* data, std::size_t size) {
  constexpr std::size_t kRecordHeader = 3;
  constexpr std::size_t kIsoHeader = 7;  // TPKT and COTP of a data fragment
  std::string script(reinterpret_cast<const char*>(kConnectionConfirm), sizeof kConnectionConfirm);
  std::size_t at = 0;
  while (at + kRecordHeader <= size) {
    const std::size_t fragments = std::max<std::size_t>(1, data[at]);
    const std::size_t declared = static_cast<std::size_t>(data[at + 1] << 8 | data[at + 2]);
    const std::size_t length = std::min({declared, size - at - kRecordHeader, 0xFFFF - kIsoHeader});
    const unsigned char* s7 = data + at + kRecordHeader;
    at += kRecordHeader + length;
    std::size_t sent = 0;
    for (std::size_t f = 0; f < fragments; ++f) {
      const bool last = f + 1 == fragments;
      const std::size_t part = last ? length - sent : length / fragments;
      const std::size_t total = kIsoHeader + part;
      const char header[] = {0x03, 0x00, static_cast<char>(total >> 8), static_cast<char>(total & 0xFF), 0x02,
                             static_cast<char>(0xF0), static_cast<char>(last ? 0x80 : 0x00)};
      script.append(header, sizeof header);
      script.append(reinterpret_cast<const char*>(s7 + sent), part);
      sent += part;
    }
  }
  return script;
}

enum class RequestKind : std::uint8_t {
  kSzl,       // one SZL read, through every decoder of SZL answers
  kHealth,    // the clock and the five health lists, each through its decoder
  kValues,    // process values: multi-reads of the picked items, then their decoding
  kAreas,     // the sensor run's reads of inputs, outputs and flags
  kClock,     // the controller clock
  kBlocks,    // the block list
  kCatalog,   // the order code, then SZL 0x0011 for the firmware version
  kCpuInfo,
  kCpInfo,
  kStatus,    // the run state
  kSzlList,   // the directory of system status lists
  kCount
};

struct ValueLine {
  const char* address;
  const char* type;
};

// One value of each type and address form a profile can ask for.
constexpr ValueLine kValueLines[] = {
    {"DB1.DBX0.0", "BOOL"}, {"M0.1", ""},         {"MB1", "BYTE"},      {"IB0", "CHAR"},    {"QB0", "SINT"},
    {"MB2", "USINT"},       {"MW4", "WORD"},      {"DB2.DBW0", "INT"},  {"MW6", "UINT"},    {"MD8", "DWORD"},
    {"DB3.DBD4", "DINT"},   {"ID0", "UDINT"},     {"MD12", "REAL"},     {"T1", ""},         {"C2", ""},
    {"MW16", "S5TIME"},     {"DB4.DBW2", "COUNTER"}, {"V10.3", ""},     {"VW12", "WORD"},   {"DB9.DBB7", "CHAR"}};

constexpr int kMaxValues = 24;

struct Value {
  quelbar::S7Address address;
  quelbar::ValueType type;
};

Value ValueOf(const ValueLine& line) {
  std::string problem;
  const auto address = quelbar::ParseS7Address(line.address, problem);
  Require(address.has_value(), "every value line of the table is an address");
  const auto type = quelbar::TypeForAddress(*address, line.type, problem);
  Require(type.has_value(), "every value line of the table has a type");
  return {*address, *type};
}

// Set QUELBAR_FUZZ_TRACE to see, for one input, what each request came to.
const bool kTracing = std::getenv("QUELBAR_FUZZ_TRACE") != nullptr;

// A failure has the library's words for it: the run reports them.
void CheckOutcome(const Outcome& outcome) {
  if (kTracing) std::fprintf(stderr, "outcome 0x%08X %s\n", static_cast<unsigned>(outcome.code), outcome.text.c_str());
  Require(outcome.code <= 0 || !outcome.text.empty(), "a failure code has a text");
}

template <typename T>
void CheckShape(const quelbar::Decoded<T>& decoded) {
  Require(decoded.ok() == decoded.problem.empty(), "a decoded answer is a value or a reason");
}

// The clock as Snap7 decodes it: BCD years 90-99 are 19xx, the others 20xx,
// and a digit above 9 still counts ten, so a clock that is not 0 lies in
// 1990-2089.
void CheckClock(double clock) {
  static const double first = quelbar::EncodeDateTime(1990, 1, 1, 0, 0, 0);
  static const double after = quelbar::EncodeDateTime(2090, 1, 1, 0, 0, 0);
  Require(clock == 0 || (clock >= first && clock < after), "a controller clock lies in 1990-2089 or is 0");
  if (clock != 0) {
    const std::string time = quelbar::FormatTime(clock);
    Require(time.size() == 8 && time[2] == ':' && time[5] == ':', "a clock's time reads hh:mm:ss");
  }
}

quelbar::SzlView ViewOf(const quelbar::SzlAnswer& answer) { return answer.View(); }

void CheckFirmware(const quelbar::SzlAnswer& answer) {
  const auto identity = quelbar::IdentifyModule(static_cast<std::uint16_t>(answer.recordLength),
                                                static_cast<std::uint16_t>(answer.recordCount), answer.data);
  if (!identity) return;
  const std::string* version = &identity->version;
  Require(std::count(version->begin(), version->end(), '.') == 2 &&
              std::all_of(version->begin(), version->end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); }),
          "a firmware version is three numbers");
}

void CheckDiagnostics(const quelbar::SzlView& view, double clock) {
  const auto entries = quelbar::DecodeDiagnosticEntries(view);
  CheckShape(entries);
  if (!entries.ok()) return;
  const auto recent = quelbar::CountRecentEntries(*entries.value, clock);
  Require(!recent || (*recent >= 0 && *recent <= static_cast<int>(entries.value->size())),
          "recent entries are some of the entries");
}

void DecodeEverything(const quelbar::SzlAnswer& answer, double clock) {
  const quelbar::SzlView view = ViewOf(answer);
  CheckShape(quelbar::DecodeCpuMode(view));
  CheckShape(quelbar::DecodeCycleTimes(view));
  CheckShape(quelbar::DecodeSzlFaultLeds(view));
  CheckShape(quelbar::DecodeFreeConnections(view));
  CheckDiagnostics(view, clock);
  CheckFirmware(answer);
}

Reply<quelbar::SzlAnswer> ReadSzl(TS7Client& client, FuzzContext& context, quelbar::SzlId list) {
  Reply<quelbar::SzlAnswer> reply = quelbar::ReadSzl(client, context, list.id, list.index);
  CheckOutcome(reply);
  if (kTracing) {
    std::fprintf(stderr, "SZL %04X: %d records of %d bytes:", list.id, reply.data.recordCount, reply.data.recordLength);
    for (std::uint8_t byte : reply.data.data) std::fprintf(stderr, " %02X", byte);
    std::fprintf(stderr, "\n");
  }
  return reply;
}

double ReadClock(TS7Client& client, FuzzContext& context) {
  const Reply<double> reply = quelbar::GetPlcDateTime(client, context, 0);
  CheckOutcome(reply);
  CheckClock(reply.data);
  return reply.data;
}

template <typename T>
void ReadHealthList(TS7Client& client, FuzzContext& context, quelbar::SzlId list,
                    quelbar::Decoded<T> (*decode)(const quelbar::SzlView&)) {
  const Reply<quelbar::SzlAnswer> reply = ReadSzl(client, context, list);
  if (reply.Ok()) CheckShape(decode(ViewOf(reply.data)));
}

void ReadHealth(TS7Client& client, FuzzContext& context) {
  const double clock = ReadClock(client, context);
  ReadHealthList(client, context, quelbar::kSzlCpuMode, quelbar::DecodeCpuMode);
  ReadHealthList(client, context, quelbar::kSzlOb1StartInfo, quelbar::DecodeCycleTimes);
  ReadHealthList(client, context, quelbar::kSzlLeds, quelbar::DecodeSzlFaultLeds);
  ReadHealthList(client, context, quelbar::kSzlCommunicationStatus, quelbar::DecodeFreeConnections);
  const Reply<quelbar::SzlAnswer> reply = ReadSzl(client, context, quelbar::kSzlNewestDiagnostics);
  if (reply.Ok()) CheckDiagnostics(ViewOf(reply.data), clock);
}

void ReadValues(TS7Client& client, FuzzContext& context, const std::vector<Value>& values) {
  std::vector<quelbar::S7Address> addresses;
  for (const Value& value : values) addresses.push_back(value.address);
  const quelbar::ValueReads reads = quelbar::ReadValues(client, context, addresses);
  Require(reads.items.size() == values.size(), "one result per value");
  for (const quelbar::ValueReads::Call& call : reads.calls) CheckOutcome(call.outcome);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const quelbar::ItemRead& read = reads.items[i];
    if (!read.fits) continue;
    Require(read.code <= 0 || !read.text.empty(), "a failed value has a text");
    if (read.code != 0) continue;
    Require(read.bytes.size() == static_cast<std::size_t>(values[i].address.bytes),
            "a value read brings the bytes of its address");
    std::string problem;
    const auto decoded = quelbar::DecodeValueBytes(values[i].type, read.bytes.data(), read.bytes.size(), problem);
    const bool bcd = values[i].type == quelbar::ValueType::kS5time || values[i].type == quelbar::ValueType::kCounter;
    Require(decoded.has_value() || bcd, "only BCD values can fail to decode from a whole item");
    Require(decoded.has_value() == problem.empty(), "a value or a problem");
  }
}

void RunRequests(RequestKind kind, TS7Client& client, FuzzContext& context, const std::vector<Value>& values) {
  switch (kind) {
    case RequestKind::kSzl: {
      const Reply<quelbar::SzlAnswer> reply = ReadSzl(client, context, quelbar::kSzlNewestDiagnostics);
      if (reply.Ok()) DecodeEverything(reply.data, quelbar::EncodeDateTime(2024, 3, 9, 10, 30, 0));
      break;
    }
    case RequestKind::kHealth:
      ReadHealth(client, context);
      break;
    case RequestKind::kValues:
      ReadValues(client, context, values);
      break;
    case RequestKind::kAreas:
      for (const char* area : {"DigitalInput", "DigitalOutput", "Merker(s)"}) {
        CheckOutcome(quelbar::ReadArea(client, context, area));
      }
      break;
    case RequestKind::kClock:
      ReadClock(client, context);
      break;
    case RequestKind::kBlocks:
      CheckOutcome(quelbar::ListBlocks(client, context));
      break;
    case RequestKind::kCatalog: {
      const Reply<quelbar::OrderCodeRecord> reply = quelbar::GetOrderCode(client, context);
      CheckOutcome(reply);
      if (!reply.Ok()) break;
      const Reply<quelbar::SzlAnswer> identification = ReadSzl(client, context, {0x0011, 0x0000});
      if (identification.Ok()) CheckFirmware(identification.data);
      break;
    }
    case RequestKind::kCpuInfo:
      CheckOutcome(quelbar::GetCpuInfo(client, context));
      break;
    case RequestKind::kCpInfo:
      CheckOutcome(quelbar::GetCpInfo(client, context));
      break;
    case RequestKind::kStatus: {
      const Reply<int> reply = quelbar::GetPlcStatus(client, context);
      CheckOutcome(reply);
      // The run tells RUN (8) and STOP (4) apart; Snap7 gives STOP for every
      // other mode byte, and 0 for an unknown state or a failed read.
      Require(reply.data == 0 || reply.data == 4 || reply.data == 8, "a run state is 0, 4 or 8");
      break;
    }
    case RequestKind::kSzlList:
      CheckOutcome(quelbar::ReadSzlList(client, context));
      break;
    case RequestKind::kCount:
      break;
  }
}

}  // namespace

// The client (some 70 KiB) and its answer buffers are made anew for each
// input, so that no state of the client's passes to the next. ASan's default
// quarantine of 256 MiB keeps freed memory from being used again, so each of
// them costs fresh pages; a smaller one (still the last hundred inputs'
// memory) doubles the executions per second.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static fuzzing::LoopbackPeer peer;
  static std::vector<Value> table = [] {
    std::vector<Value> values;
    for (const ValueLine& line : kValueLines) values.push_back(ValueOf(line));
    return values;
  }();

  if (size < 1) return 0;
  const auto kind = static_cast<RequestKind>((data[0] & ~kFramedBit) % static_cast<unsigned>(RequestKind::kCount));
  const bool framed = (data[0] & kFramedBit) != 0;
  std::size_t used = 1;
  std::vector<Value> values;
  if (kind == RequestKind::kValues) {
    if (size < 2) return 0;
    const std::size_t count = 1 + data[1] % kMaxValues;
    if (size < 2 + count) return 0;
    for (std::size_t i = 0; i < count; ++i) values.push_back(table[data[2 + i] % table.size()]);
    used = 2 + count;
  }

  if (framed) {
    peer.Serve(Framed(data + used, size - used));
  } else {
    peer.Serve(fuzzing::Bytes(data + used, size - used));
  }
  FuzzContext context;
  {
    TS7Client client;
    quelbar::ConnectionSettings settings;
    settings.address = "127.0.0.1:" + std::to_string(peer.port());
    settings.rack = 0;
    settings.slot = 2;
    settings.connectionType = 1;
    const Outcome connected = quelbar::Connect(client, context, settings);
    CheckOutcome(connected);
    // Every byte of the script lies in the socket before the first request.
    const bool accepted = peer.AwaitScriptSent();
    Require(accepted, "the client reached the peer");
    if (connected.Ok()) {
      const int negotiated = client.PduLength();
      RunRequests(kind, client, context, values);
      // The value reads plan their calls by it; no answer may change it.
      Require(client.PduLength() == negotiated, "the negotiated PDU length stays as negotiated");
    }
    CheckOutcome(quelbar::Disconnect(client));
  }
  peer.Close();
  return 0;
}
