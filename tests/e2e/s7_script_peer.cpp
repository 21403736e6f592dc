#include "e2e/s7_script_peer.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <set>

namespace e2e {

namespace wire = s7wire;

namespace {

char Bcd(int value) { return static_cast<char>(value / 10 * 16 + value % 10); }

std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int byte : bytes) text += static_cast<char>(byte);
  return text;
}

// The bytes of an SZL answer after its ID and index: LENTHDR, N_DR, records.
std::string SzlData(const ScriptedSzl& answer) {
  std::string data = wire::Word(answer.recordLength) +
                     wire::Word(answer.declaredRecords.value_or(static_cast<std::uint16_t>(answer.records.size())));
  for (const std::string& record : answer.records) data += record;
  return data;
}

// The directory of the lists that the script offers.
ScriptedSzl Directory(const ControllerScript& script) {
  std::set<std::uint16_t> ids = {0x0000};
  for (const auto& [key, answer] : script.szl) {
    if (answer.refusal == 0) ids.insert(key.first);
  }
  ScriptedSzl directory = SzlRecords(2, {});
  for (std::uint16_t id : ids) directory.records.push_back(wire::Word(id));
  return directory;
}

// Answers one connection: handshake, then each request until the client ends.
class Conversation {
 public:
  // `asked` hears of each SZL request before it is answered, so that a test
  // which has its answer also finds it among the requests.
  Conversation(const ControllerScript& script, PeerConnection& connection, std::function<void(SzlKey)> asked)
      : script_(script), connection_(connection), asked_(std::move(asked)) {}

  // False when the client ended or sent something that is no S7 request.
  bool Answer(const wire::Request& request) {
    if (request.rosctr == 1 && request.function == 0xF0) {
      const std::uint16_t pdu = std::min<std::uint16_t>(script_.pduLength, request.pduLength);
      pduLength_ = pdu;
      return connection_.Send(wire::SetupReply(request.sequence, pdu));
    }
    if (request.rosctr == 7 && (request.group & 0x0F) == 0x07) {
      return connection_.Send(wire::ClockReply(request, szl_records::DateAndTime(script_.clock)));
    }
    if (request.rosctr == 7 && (request.group & 0x0F) == 0x04) {
      if (request.nextSlice) return SendSlice(request, false);
      asked_(SzlKey{request.szlId, request.szlIndex});
      return AnswerSzl(request);
    }
    return connection_.Send(wire::HonestReply(request));
  }

 private:
  bool AnswerSzl(const wire::Request& request) {
    const SzlKey key{request.szlId, request.szlIndex};
    const auto found = script_.szl.find(key);
    ScriptedSzl answer;
    if (found != script_.szl.end()) {
      answer = found->second;
    } else if (request.szlId == 0x0000) {
      answer = Directory(script_);
    } else {
      answer = SzlRefusal();
    }
    if (answer.refusal != 0) return connection_.Send(wire::UserDataRefusal(request, answer.refusal));
    pending_ = SzlData(answer);
    return SendSlice(request, true);
  }

  // The next part of the pending answer that fits the PDU: the S7 header (10
  // bytes), the parameters (12), the data header (4) and, in the first slice,
  // the ID and index (4).
  bool SendSlice(const wire::Request& request, bool first) {
    const std::size_t overhead = first ? 30 : 26;
    const std::size_t room = pduLength_ > overhead ? pduLength_ - overhead : 1;
    const std::string slice = pending_.substr(0, room);
    pending_.erase(0, slice.size());
    const bool more = !pending_.empty();
    return connection_.Send(first ? wire::SzlReply(request, slice, more) : wire::SzlNextSlice(request, slice, more));
  }

  const ControllerScript& script_;
  PeerConnection& connection_;
  std::function<void(SzlKey)> asked_;
  std::uint16_t pduLength_ = 240;
  std::string pending_;
};

}  // namespace

ScriptedSzl SzlRecords(std::uint16_t recordLength, std::vector<std::string> records) {
  ScriptedSzl answer;
  answer.recordLength = recordLength;
  answer.records = std::move(records);
  return answer;
}

ScriptedSzl SzlRefusal(std::uint8_t returnCode) {
  ScriptedSzl answer;
  answer.refusal = returnCode;
  return answer;
}

namespace szl_records {

ScriptedClock Shifted(const ScriptedClock& clock, long seconds) {
  std::tm time{};
  time.tm_year = clock.year - 1900;
  time.tm_mon = clock.month - 1;
  time.tm_mday = clock.day;
  time.tm_hour = clock.hour;
  time.tm_min = clock.minute;
  time.tm_sec = clock.second;
  const std::time_t moved = ::timegm(&time) + seconds;
  ::gmtime_r(&moved, &time);
  return {time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec};
}

std::string DateAndTime(const ScriptedClock& clock, int milliseconds) {
  std::tm time{};
  time.tm_year = clock.year - 1900;
  time.tm_mon = clock.month - 1;
  time.tm_mday = clock.day;
  const std::time_t day = ::timegm(&time);
  ::gmtime_r(&day, &time);
  return std::string{Bcd(clock.year % 100), Bcd(clock.month),  Bcd(clock.day),        Bcd(clock.hour),
                     Bcd(clock.minute),     Bcd(clock.second), Bcd(milliseconds / 10),
                     static_cast<char>((milliseconds % 10) << 4 | (time.tm_wday + 1))};
}

std::string ModeRecord(std::uint8_t modeByte, const ScriptedClock& clock) {
  // Event ID of a mode transition, 0xFF, the mode byte, reserved, start-up information.
  return Bytes({0x43, 0x02, 0xFF, modeByte, 0, 0, 0, 0, 0x10, 0x03, 0x00, 0x01}) + DateAndTime(clock);
}

std::string Ob1Record(std::uint16_t lastMs, std::uint16_t longestMs, const ScriptedClock& clock) {
  // Event class 0x11, main cycle, priority 1, OB 1, reserved, the previous,
  // shortest and longest cycle, the call time; then OB1 loaded, its
  // reaction to a locked OB and no discards.
  return Bytes({0x11, 0x03, 0x01, 0x01, 0, 0}) + wire::Word(lastMs) + wire::Word(std::min(lastMs, longestMs)) +
         wire::Word(longestMs) + DateAndTime(clock) + Bytes({0x00, 0x10, 0x00, 0x08, 0, 0, 0, 0});
}

std::string LedRecord(std::uint8_t ledId, bool on, std::uint8_t flashing) {
  return Bytes({0x00, ledId, on ? 1 : 0, flashing});
}

std::string CommunicationRecord(std::uint16_t freeConnections) {
  // Index 1, one connection reserved for PG and one for OS, one used by a
  // PG, configured and established ones, the free ones, none of them used,
  // a load of 20 %, then reserved words.
  return wire::Word(1) + wire::Word(1) + wire::Word(1) + wire::Word(1) + wire::Word(0) + wire::Word(0) +
         wire::Word(0) + wire::Word(freeConnections) + wire::Word(0) + wire::Word(20) + std::string(20, '\0');
}

std::string DiagnosticRecord(std::uint16_t eventId, const std::string& dateAndTime) {
  // Priority class, OB and additional information of a mode transition.
  return wire::Word(eventId) + Bytes({0xFF, 0x84, 0, 0, 0, 0, 0, 0, 0, 0}) + dateAndTime;
}

std::vector<std::string> IdentificationRecords(const std::string& orderCode, std::uint8_t v1, std::uint8_t v2,
                                               std::uint8_t v3) {
  std::string code = orderCode;
  code.resize(20, ' ');
  return {wire::Word(1) + code + Bytes({0, 0, 0, 1, 0, 1}),  // the module, its hardware release
          wire::Word(7) + std::string(20, ' ') + Bytes({0, 0, 'V', v1, v2, v3})};  // the firmware
}

std::string CommunicationLimitsRecord(std::uint16_t maxPdu, std::uint16_t maxConnections) {
  // Index 1, the limits, 187.5 kbit/s MPI and 12 Mbit/s K bus, reserved bytes.
  return wire::Word(1) + wire::Word(maxPdu) + wire::Word(maxConnections) + Bytes({0x00, 0x02, 0xDC, 0x6C}) +
         Bytes({0x00, 0xB7, 0x1B, 0x00}) + std::string(26, '\0');
}

}  // namespace szl_records

ControllerScript Cpu300WithRecentDiagnostics() {
  namespace r = szl_records;
  ControllerScript script;
  const ScriptedClock& now = script.clock;
  script.szl[{0x0011, 0x0000}] = SzlRecords(28, r::IdentificationRecords("1AB2 315-2CD14-0EF0", 3, 2, 6));
  script.szl[{0x0131, 0x0001}] = SzlRecords(40, {r::CommunicationLimitsRecord(240, 16)});
  script.szl[{0x0424, 0x0000}] = SzlRecords(20, {r::ModeRecord(0x08, r::Shifted(now, -3600 * 5))});
  script.szl[{0x0222, 0x0001}] = SzlRecords(28, {r::Ob1Record(12, 31, now)});
  script.szl[{0x0074, 0x0000}] =
      SzlRecords(4, {r::LedRecord(0x01, false), r::LedRecord(0x04, true), r::LedRecord(0x05, false),
                     r::LedRecord(0x0B, false), r::LedRecord(0x0C, false), r::LedRecord(0x15, false)});
  script.szl[{0x0132, 0x0001}] = SzlRecords(40, {r::CommunicationRecord(12)});
  script.szl[{0x01A0, 10}] =
      SzlRecords(20, {r::DiagnosticRecord(0x4302, r::DateAndTime(r::Shifted(now, -287), 250)),
                      r::DiagnosticRecord(0x4301, r::DateAndTime(r::Shifted(now, -288), 900)),
                      r::DiagnosticRecord(0x4304, r::DateAndTime(r::Shifted(now, -4680)))});
  return script;
}

ControllerScript Cpu1200RefusingHealth() {
  namespace r = szl_records;
  ControllerScript script;
  script.szl[{0x0011, 0x0000}] = SzlRecords(28, r::IdentificationRecords("1AB2 214-1CD40-0EF0", 4, 2, 3));
  script.szl[{0x0131, 0x0001}] = SzlRecords(40, {r::CommunicationLimitsRecord(240, 16)});
  for (const SzlKey& key : {SzlKey{0x0424, 0}, SzlKey{0x0222, 1}, SzlKey{0x0074, 0}, SzlKey{0x0132, 1},
                           SzlKey{0x01A0, 10}}) {
    script.szl[key] = SzlRefusal(0x0A);
  }
  return script;
}

S7ScriptPeer::S7ScriptPeer(ControllerScript script) : shared_(std::make_shared<Shared>()) {
  shared_->script = std::move(script);
  const int connections = shared_->script.maxConnections;
  std::shared_ptr<Shared> shared = shared_;
  peer_ = std::make_unique<HostilePeer>([shared](PeerConnection& connection) { Serve(*shared, connection); },
                                        connections);
}

int S7ScriptPeer::port() const {
  const std::string address = peer_->address();
  return std::stoi(address.substr(address.rfind(':') + 1));
}

std::vector<SzlKey> S7ScriptPeer::szlRequests() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->requests;
}

void S7ScriptPeer::Serve(Shared& shared, PeerConnection& connection) {
  const auto request = connection.ReadPacket();
  if (!request || !connection.Send(wire::ConnectionConfirm(*request))) return;
  Conversation conversation(shared.script, connection, [&shared](SzlKey key) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.requests.push_back(key);
  });
  while (const auto packet = connection.ReadPacket()) {
    const auto parsed = wire::ParseRequest(*packet);
    if (!parsed || !conversation.Answer(*parsed)) return;
  }
}

}  // namespace e2e
