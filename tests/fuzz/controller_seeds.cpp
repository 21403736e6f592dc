// Writes the seeds of fuzz_controller_answers into a folder: for each kind of
// request a session as a well-behaved controller sends it (the connection
// confirm, the set-up reply, then the answers), made of the end-to-end tests'
// own protocol pieces (e2e/hostile_peer.h, e2e/s7_script_peer.h), and a few
// sessions whose answers come in several ISO fragments or SZL slices, as
// controllers with a small TPDU or a long list send them.
//
// The repository's seeds were made so (tests/fuzz/corpus/controller_answers):
//   fuzz_controller_seeds tests/fuzz/corpus/controller_answers
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/hostile_peer.h"
#include "e2e/s7_script_peer.h"

namespace {

namespace wire = e2e::s7wire;
namespace records = e2e::szl_records;

// RequestKind of controller_answers_fuzz.cpp.
enum Kind : char { kSzl, kHealth, kValues, kAreas, kClock, kBlocks, kCatalog, kCpuInfo, kCpInfo, kStatus, kSzlList };

std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int byte : bytes) text += static_cast<char>(byte);
  return text;
}

// The connection request Snap7 sends for rack 0, slot 2, answered in kind.
std::string ConnectionConfirm() {
  const std::string request = wire::Tpkt(Bytes({0x11, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00, 0xC0, 0x01, 0x0A, 0xC1,
                                                 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02}));
  return wire::ConnectionConfirm(request);
}

// The answers of a session number their requests from the set-up on.
class Session {
 public:
  explicit Session(std::uint16_t pduLength = 240) : bytes_(ConnectionConfirm() + wire::SetupReply(0, pduLength)) {}

  wire::Request UserData(std::uint8_t group, std::uint16_t szlId = 0, std::uint16_t szlIndex = 0) {
    wire::Request request;
    request.rosctr = 7;
    request.sequence = ++sequence_;
    request.group = group;
    request.szlId = szlId;
    request.szlIndex = szlIndex;
    return request;
  }

  wire::Request Read(std::uint8_t items) {
    wire::Request request;
    request.rosctr = 1;
    request.sequence = ++sequence_;
    request.function = 0x04;
    request.items = items;
    return request;
  }

  Session& Add(const std::string& answer) {
    bytes_ += answer;
    return *this;
  }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::uint16_t sequence_ = 0;
};

// LENTHDR, N_DR and the records, as an SZL answer carries them after its ID and index.
std::string SzlData(const e2e::ScriptedSzl& answer) {
  std::string data = wire::Word(answer.recordLength) + wire::Word(static_cast<std::uint16_t>(answer.records.size()));
  for (const std::string& record : answer.records) data += record;
  return data;
}

std::string SzlAnswer(Session& session, e2e::SzlKey key, const e2e::ScriptedSzl& answer) {
  const wire::Request request = session.UserData(0x44, key.first, key.second);
  if (answer.refusal != 0) return wire::UserDataRefusal(request, answer.refusal);
  return wire::SzlReply(request, SzlData(answer));
}

// The answer to a multi-read: each item's return code, transport size,
// length field and data, with the fill byte after an odd item but the last.
struct ReadItem {
  int returnCode = 0xFF;
  int transportSize = 0x04;  // bits of bytes: the length counts bits
  std::string data;
};

std::string ReadReply(const wire::Request& request, const std::vector<ReadItem>& items) {
  std::string body;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ReadItem& item = items[i];
    const bool lengthInBits = item.transportSize == 0x04 || item.transportSize == 0x05;
    const auto length = static_cast<std::uint16_t>(item.data.size() * (lengthInBits ? 8 : 1));
    body += Bytes({item.returnCode, item.transportSize}) + wire::Word(length) + item.data;
    if (item.data.size() % 2 != 0 && i + 1 < items.size()) body += '\0';
  }
  return wire::DataPacket(Bytes({0x32, 0x03, 0x00, 0x00}) + wire::Word(request.sequence) + wire::Word(2) +
                          wire::Word(static_cast<std::uint16_t>(body.size())) + wire::Word(0) + "\x04" +
                          static_cast<char>(items.size()) + body);
}

// One data packet's S7 part sent again as several fragments; `sizes` are the
// bytes of each but the last.
std::string Fragmented(const std::string& packet, std::initializer_list<std::size_t> sizes) {
  return wire::InFragments(std::string_view(packet).substr(7), sizes);
}

std::string ClockAnswer(Session& session, const e2e::ScriptedClock& clock) {
  return wire::ClockReply(session.UserData(0x47), records::DateAndTime(clock, 250));
}

// A session in the target's framed form: the answers' S7 parts, each with
// the number of ISO fragments to send it in and its length; the connection
// confirm is left to the target.
std::string FramedAnswers(const std::string& session, int fragments) {
  std::string records;
  std::string s7;
  for (std::size_t at = 0, packets = 0; at + 4 <= session.size(); ++packets) {
    const std::size_t length = static_cast<unsigned char>(session[at + 2]) << 8 | static_cast<unsigned char>(session[at + 3]);
    const std::string packet = session.substr(at, length);
    at += length;
    if (packets == 0) continue;  // the connection confirm
    s7 += packet.substr(7);
    if ((static_cast<unsigned char>(packet[6]) & 0x80) == 0) continue;  // more fragments follow
    records += static_cast<char>(fragments) + wire::Word(static_cast<std::uint16_t>(s7.size())) + s7;
    s7.clear();
  }
  return records;
}

struct Seed {
  std::string name;
  std::string bytes;
};

std::vector<Seed> MakeSeeds() {
  const e2e::ControllerScript cpu = e2e::Cpu300WithRecentDiagnostics();
  const auto list = [&](std::uint16_t id, std::uint16_t index) { return cpu.szl.at({id, index}); };
  std::vector<Seed> seeds;
  const auto add = [&](const std::string& name, Kind kind, const std::string& prefix, const Session& session) {
    seeds.push_back({name, std::string(1, kind) + prefix + session.bytes()});
  };
  // The same session framed by the target, each answer in `fragments` fragments.
  const auto addFramed = [&](const std::string& name, Kind kind, const std::string& prefix, const Session& session,
                             int fragments) {
    seeds.push_back({name, std::string(1, static_cast<char>(kind | 0x80)) + prefix +
                               FramedAnswers(session.bytes(), fragments)});
  };

  // One SZL read of each list the probe decodes, and a refusal.
  for (const auto& [name, key] : std::vector<std::pair<std::string, e2e::SzlKey>>{
           {"szl-mode", {0x0424, 0}}, {"szl-ob1", {0x0222, 1}}, {"szl-leds", {0x0074, 0}},
           {"szl-connections", {0x0132, 1}}, {"szl-diagnostics", {0x01A0, 10}}, {"szl-identification", {0x0011, 0}}}) {
    Session session;
    session.Add(SzlAnswer(session, key, list(key.first, key.second)));
    add(name, kSzl, "", session);
  }
  {
    Session session;
    session.Add(SzlAnswer(session, {0x01A0, 10}, e2e::SzlRefusal(0x0A)));
    add("szl-refused", kSzl, "", session);
  }
  {
    // The diagnostic entries in two slices: the first with ID and index.
    Session session;
    const std::string data = SzlData(list(0x01A0, 10));
    const wire::Request first = session.UserData(0x44, 0x01A0, 10);
    session.Add(wire::SzlReply(first, data.substr(0, 24), true));
    session.Add(wire::SzlNextSlice(session.UserData(0x44), data.substr(24), false));
    add("szl-two-slices", kSzl, "", session);
  }
  {
    // The same answer in three ISO fragments.
    Session session;
    const std::string answer = SzlAnswer(session, {0x01A0, 10}, list(0x01A0, 10));
    session.Add(Fragmented(answer, {20, 30}));
    add("szl-three-fragments", kSzl, "", session);
  }

  {
    Session session;
    session.Add(ClockAnswer(session, cpu.clock));
    for (const e2e::SzlKey& key : {e2e::SzlKey{0x0424, 0}, e2e::SzlKey{0x0222, 1}, e2e::SzlKey{0x0074, 0},
                                  e2e::SzlKey{0x0132, 1}, e2e::SzlKey{0x01A0, 10}}) {
      session.Add(SzlAnswer(session, key, list(key.first, key.second)));
    }
    add("health", kHealth, "", session);
    addFramed("framed-health", kHealth, "", session, 1);
    addFramed("framed-health-in-four-fragments", kHealth, "", session, 4);
  }
  {
    // A controller that offers none of the health lists.
    Session session;
    session.Add(ClockAnswer(session, cpu.clock));
    for (const e2e::SzlKey& key : {e2e::SzlKey{0x0424, 0}, e2e::SzlKey{0x0222, 1}, e2e::SzlKey{0x0074, 0},
                                  e2e::SzlKey{0x0132, 1}, e2e::SzlKey{0x01A0, 10}}) {
      session.Add(SzlAnswer(session, key, e2e::SzlRefusal(0x0A)));
    }
    add("health-refused", kHealth, "", session);
  }

  {
    // BOOL, INT, REAL, a timer and a counter (rows 0, 7, 12, 13, 14 of the value table).
    Session session;
    session.Add(ReadReply(session.Read(5), {{0xFF, 0x03, Bytes({0x01})},
                                            {0xFF, 0x04, Bytes({0xFF, 0x85})},
                                            {0xFF, 0x07, Bytes({0x42, 0x48, 0x00, 0x00})},
                                            {0xFF, 0x09, Bytes({0x12, 0x34})},
                                            {0xFF, 0x09, Bytes({0x00, 0x42})}}));
    add("values", kValues, Bytes({4, 0, 7, 12, 13, 14}), session);
  }
  {
    // A byte and a word, the word refused (0x0A: the object does not exist).
    Session session;
    session.Add(ReadReply(session.Read(2), {{0xFF, 0x04, Bytes({0x7F})}, {0x0A, 0x00, ""}}));
    add("values-refused-item", kValues, Bytes({1, 2, 6}), session);
  }
  {
    // 21 values of one byte each: at a PDU of 480, 20 in the first call and
    // the last in a second.
    Session session(480);
    std::string prefix = Bytes({20});
    std::vector<ReadItem> items;
    for (int i = 0; i < 20; ++i) {
      prefix += '\x02';
      items.push_back({0xFF, 0x04, std::string(1, static_cast<char>(i))});
    }
    prefix += '\x02';
    session.Add(ReadReply(session.Read(20), items));
    session.Add(ReadReply(session.Read(1), {{0xFF, 0x04, Bytes({0x55})}}));
    add("values-two-calls", kValues, prefix, session);
    addFramed("framed-values-two-calls-in-three-fragments", kValues, prefix, session, 3);
  }

  {
    Session session;
    for (int area = 0; area < 3; ++area) session.Add(wire::HonestReply(session.Read(1)));
    add("areas", kAreas, "", session);
  }

  {
    Session session;
    session.Add(ClockAnswer(session, cpu.clock));
    add("clock", kClock, "", session);
  }
  {
    Session session;
    session.Add(Fragmented(ClockAnswer(session, {1999, 12, 31, 23, 59, 59}), {14}));
    add("clock-two-fragments", kClock, "", session);
  }

  {
    Session session;
    session.Add(wire::HonestReply(session.UserData(0x43)));
    add("blocks", kBlocks, "", session);
  }

  {
    Session session;
    session.Add(SzlAnswer(session, {0x0011, 0}, list(0x0011, 0)));
    session.Add(SzlAnswer(session, {0x0011, 0}, list(0x0011, 0)));
    add("catalog", kCatalog, "", session);
    addFramed("framed-catalog-in-two-fragments", kCatalog, "", session, 2);
  }

  {
    // 0x001C: the component identification, one text of 32 characters per index.
    std::vector<std::string> texts;
    for (const auto& [index, text] : std::vector<std::pair<int, std::string>>{
             {1, "PLANT-A"}, {2, "CPU 31x test unit"}, {3, "Line 3 press"}, {4, "Original equipment"},
             {5, "S C-X4U421302009"}, {7, "CPU 31x test unit"}, {8, "MMC 1A2B3C4D"}}) {
      std::string record = wire::Word(static_cast<std::uint16_t>(index)) + text;
      record.resize(34, '\0');
      texts.push_back(record);
    }
    Session session;
    session.Add(SzlAnswer(session, {0x001C, 0}, e2e::SzlRecords(34, texts)));
    add("cpu-info", kCpuInfo, "", session);
    addFramed("framed-cpu-info-in-eight-fragments", kCpuInfo, "", session, 8);
  }

  {
    Session session;
    session.Add(SzlAnswer(session, {0x0131, 1}, list(0x0131, 1)));
    add("cp-info", kCpInfo, "", session);
  }

  for (const auto& [name, mode] : std::vector<std::pair<std::string, std::uint8_t>>{{"status-run", 0x08},
                                                                                  {"status-stop", 0x04}}) {
    Session session;
    session.Add(SzlAnswer(session, {0x0424, 0}, e2e::SzlRecords(20, {records::ModeRecord(mode, cpu.clock)})));
    add(name, kStatus, "", session);
  }

  {
    Session session;
    session.Add(SzlAnswer(session, {0x0000, 0},
                          e2e::SzlRecords(2, {wire::Word(0x0000), wire::Word(0x0011), wire::Word(0x001C),
                                              wire::Word(0x0131), wire::Word(0x0424)})));
    add("szl-list", kSzlList, "", session);
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : MakeSeeds()) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    std::ofstream file(path, std::ios::binary);
    file.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
