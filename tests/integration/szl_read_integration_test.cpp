// System status lists and area values over the real Snap7 client: what the
// simulated controller answers with and without its health options, what the
// scripted controller answers from its table (in slices, refused, or with a
// record count that disagrees), all through Cli_ReadSZL and the decoders.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "e2e/e2e_support.h"
#include "e2e/s7_script_peer.h"
#include "plc/s7/health_records.h"
#include "plc/s7/s7_client.h"
#include "plc/s7/snap7_api.h"
#include "text/date_time.h"

using quelbar::SzlView;

namespace {

// The simulated controller gives this for an item whose area or data block it does not serve. The
// scripted controller gives it for a system status list it refuses.
constexpr int kItemNotAvailable = 0x00C00000;
// The area or data block is served, but the bytes asked for run past its end.
constexpr int kAddressOutOfRange = 0x00900000;

// A connected Snap7 client and the last SZL answer it read.
class RawClient {
 public:
  // A failed connection neither throws nor ends the test here. The code is kept in connected_, and
  // the tests compare connected() with 0.
  explicit RawClient(int port) : handle_(Cli_Create()), answer_(std::make_unique<quelbar::SzlAnswerBuffer>()) {
    std::uint16_t remotePort = static_cast<std::uint16_t>(port);
    // The port has to be set before Cli_ConnectTo, which would otherwise dial the standard S7 port
    // instead of the test controller's.
    Cli_SetParam(handle_, kS7ParamRemotePort, &remotePort);
    connected_ = Cli_ConnectTo(handle_, "127.0.0.1", 0, 2);
  }
  ~RawClient() {
    // The order matters: the handle must still exist for the disconnect. Cli_Destroy takes the
    // handle's address because it also clears it.
    Cli_Disconnect(handle_);
    Cli_Destroy(&handle_);
  }
  // The object owns its Snap7 handle. A copy would disconnect and destroy the same handle a second
  // time.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  int connected() const { return connected_; }
  // Reads an SZL; its result code, the view on the answer in `view`.
  int Read(quelbar::SzlId szl) {
    // The buffer serves every read, so it is cleared first. Otherwise, bytes of an earlier, longer
    // answer could pass for part of this one.
    std::memset(answer_.get(), 0, sizeof *answer_);
    // In and out: the call gets the room in the buffer and leaves the number of bytes it read,
    // header included.
    int size = sizeof *answer_;
    const int code = Cli_ReadSZL(handle_, szl.id, szl.index, answer_.get(), &size);
    // The library writes the header words only when four bytes came.
    if (code == 0 && size >= 4) {
      // The size counts the four header bytes, which are no record data: 804 bytes read leave 800
      // for the view. The upper bound keeps the view inside the data array whatever size comes
      // back.
      const std::size_t bytes = std::min(static_cast<std::size_t>(size) - 4, sizeof answer_->data);
      view = std::make_unique<SzlView>(answer_->recordLength, answer_->recordCount, answer_->data, bytes);
    } else {
      // A refused or too short answer still gets a view, one without a header, so `view` is null
      // only before the first Read. Each Read replaces the view and clears the buffer, so an
      // answer has to be decoded before the next one is asked for.
      view = std::make_unique<SzlView>(SzlView::WithoutHeader());
    }
    return code;
  }
  double Clock() {
    quelbar::PlcTimeRecord record{};
    // A failed read marks the test as failed but does not stop it. What is converted then is
    // whatever the record holds, starting from all zeros.
    EXPECT_EQ(Cli_GetPlcDateTime(handle_, &record), 0);
    return quelbar::PlcTimeToDateTime(record);
  }
  // The returned code is for the call as a whole. Whether one item could be read stands in that
  // item's own result field.
  int ReadItems(quelbar::MultiReadItem* items, int count) { return Cli_ReadMultiVars(handle_, items, count); }

  std::unique_ptr<SzlView> view;

 private:
  S7Object handle_;
  int connected_ = -1;
  std::unique_ptr<quelbar::SzlAnswerBuffer> answer_;
};

// A decoded value, or a test failure and the type's default.
template <typename T>
T ValueOf(const quelbar::Decoded<T>& decoded, const char* what) {
  // The failure added below is not fatal, so ReadHealth goes on to the other lists and one test
  // run shows every list that does not decode.
  if (decoded.ok()) return *decoded.value;
  ADD_FAILURE() << what << ": " << decoded.problem;
  return T{};
}

// The five health items as a run would read them.
struct Health {
  quelbar::CpuMode mode;
  quelbar::CycleTimes cycle;
  std::vector<std::string> leds;
  // Stays -1 when the list could not be read, which no real count can be mistaken for.
  int freeConnections = -1;
  std::vector<quelbar::DiagnosticEntry> entries;
  // Empty until the diagnostic entries were read, which keeps "not read" apart from "none recent".
  std::optional<int> recent;
};

// Asks for the five lists one after the other over a single connection. A list that fails leaves
// its member at the default and the next one is still read. The order is part of what is tested:
// AnswersFromItsTable compares it with the requests the scripted controller noted.
Health ReadHealth(RawClient& client) {
  Health health;
  // Gives true only for an answer worth decoding, since after a refusal client.view is the one
  // without a header. The id goes into the message because the same expectation serves all five
  // lists.
  const auto read = [&](quelbar::SzlId szl) {
    const int code = client.Read(szl);
    EXPECT_EQ(code, 0) << "SZL 0x" << std::hex << szl.id;
    return code == 0;
  };
  if (read(quelbar::kSzlCpuMode)) health.mode = ValueOf(quelbar::DecodeCpuMode(*client.view), "mode");
  if (read(quelbar::kSzlOb1StartInfo)) health.cycle = ValueOf(quelbar::DecodeCycleTimes(*client.view), "cycle");
  if (read(quelbar::kSzlLeds)) health.leds = ValueOf(quelbar::DecodeSzlFaultLeds(*client.view), "LEDs").lit;
  if (read(quelbar::kSzlCommunicationStatus)) {
    health.freeConnections = ValueOf(quelbar::DecodeFreeConnections(*client.view), "connections");
  }
  if (read(quelbar::kSzlNewestDiagnostics)) {
    health.entries = ValueOf(quelbar::DecodeDiagnosticEntries(*client.view), "diagnostics");
    // Age is measured by the controller's clock, read over the same connection, so the count does
    // not depend on the time of the machine running the tests.
    health.recent = quelbar::CountRecentEntries(health.entries, client.Clock());
  }
  return health;
}

// Reduces the entries to their event ids in the order received, so a test can compare the sequence
// in one expectation.
std::vector<int> EventIds(const Health& health) {
  std::vector<int> ids;
  for (const quelbar::DiagnosticEntry& entry : health.entries) ids.push_back(entry.eventId);
  return ids;
}

TEST(HealthListsOfPlcSim, SnapsRecordedAnswersByDefault) {
  e2e::PlcSim plc;
  RawClient client(plc.port());
  ASSERT_EQ(client.connected(), 0);
  const Health health = ReadHealth(client);
  EXPECT_EQ(health.mode.current, 8);
  EXPECT_EQ(health.mode.previous, 0);
  EXPECT_EQ(health.cycle.lastMs, 0);
  EXPECT_EQ(health.cycle.longestMs, 1);
  EXPECT_EQ(health.leds, std::vector<std::string>{});
  EXPECT_EQ(health.freeConnections, 14);
  // Ten entries recorded in 1994: none of them recent.
  ASSERT_EQ(health.entries.size(), 10u);
  EXPECT_EQ(quelbar::FormatDate(*health.entries.front().stamp), "04.02.94");
  // An empty optional does not equal 0, so this also proves that the diagnostics were read and
  // counted.
  EXPECT_EQ(health.recent, 0);
}

TEST(HealthListsOfPlcSim, SaysWhatTheTestSets) {
  // A diagnostic entry is given as event id and age: a bare number means seconds, `h` hours, and a
  // negative age lies ahead of the controller's clock.
  e2e::PlcSim plc({"--mode", "HOLD", "--leds", "SF,BUS1F:flash", "--cycle", "17,250", "--free-connections", "3",
                   "--diagnostics", "4302@90,4301@2h,1381@-30"});
  RawClient client(plc.port());
  ASSERT_EQ(client.connected(), 0);
  const Health health = ReadHealth(client);
  EXPECT_EQ(quelbar::ModeName(health.mode.current), "HOLD");
  EXPECT_EQ(health.cycle.lastMs, 17);
  EXPECT_EQ(health.cycle.longestMs, 250);
  // BUS1F was set to flash and SF to plain on. Both count as lit.
  EXPECT_EQ(health.leds, (std::vector<std::string>{"SF", "BUS1F"}));
  EXPECT_EQ(health.freeConnections, 3);
  // 90 s ago and 30 s ahead are recent, two hours ago is not, nor are the
  // recorded entries after them.
  ASSERT_EQ(health.entries.size(), 10u);
  // The total stays at ten, so the three entries set here stand in front and recorded ones fill
  // the other seven places.
  const std::vector<int> ids = EventIds(health);
  EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + 3), (std::vector<int>{0x4302, 0x4301, 0x1381}));
  EXPECT_EQ(health.recent, 2);
}

TEST(HealthListsOfPlcSim, LedsRunAndStopFollowTheMode) {
  e2e::PlcSim plc({"--stopped", "--leds", "none"});
  RawClient client(plc.port());
  ASSERT_EQ(client.Read(quelbar::kSzlCpuMode), 0);
  EXPECT_EQ(quelbar::DecodeCpuMode(*client.view).value->current, 4);
  ASSERT_EQ(client.Read(quelbar::kSzlLeds), 0);
  EXPECT_EQ(quelbar::DecodeSzlFaultLeds(*client.view).value->count(), 0);
  // RUN (0x04) off, STOP (0x05) on, in the first two records.
  EXPECT_EQ(client.view->Word(0, 1), 0x0400);
  EXPECT_EQ(client.view->Word(1, 1), 0x0501);
}

TEST(ValuesOfPlcSim, AreasHoldWhatTheValuesFileSets) {
  testing_support::TempDir dir;
  // The lines differ on purpose in what the reader has to accept: a comment, an empty line, both
  // kinds of line ending, leading spaces, bytes written apart or together, and hex digits in
  // either case.
  dir.Write("values.txt",
            "# process values\r\n"
            "DB5 4 42 F6 A4 5A\r\n"
            "\r\n"
            "MK 10 81\n"
            "   PE 3 FE\n"
            "TM 3 2123\n"
            "CT 1 0042\n"
            "DB5 14 00ff\n");
  // `5:16` is DB 5 with 16 bytes, `7:2` DB 7 with two. PA and DB 6 are left out so that the last
  // items below have something to be refused for.
  e2e::PlcSim plc({"--areas", "PE,MK,TM,CT", "--db", "5:16", "--db", "7:2", "--values", dir.File("values.txt")});
  RawClient client(plc.port());
  ASSERT_EQ(client.connected(), 0);

  // Each buffer has to hold what its item asks for, even where a refusal is expected: `beyond` has
  // four bytes because its item reads a double word.
  std::uint8_t real[4] = {}, flag[1] = {}, input[2] = {}, timer[2] = {}, counter[2] = {}, word[2] = {}, missing[2] = {},
               beyond[4] = {}, output[1] = {};
  // The fields are area, word length, result, DB number, start, amount and target. The result
  // starts at -1, so a 0 found afterwards was written by the call and is not just left over.
  quelbar::MultiReadItem items[] = {
      {0x84, 0x08, -1, 5, 4, 1, real},     {0x83, 0x02, -1, 0, 10, 1, flag},    {0x81, 0x02, -1, 0, 2, 2, input},
      {0x1D, 0x1D, -1, 0, 6, 1, timer},    {0x1C, 0x1C, -1, 0, 2, 1, counter},  {0x84, 0x04, -1, 5, 14, 1, word},
      {0x84, 0x04, -1, 6, 0, 1, missing},  {0x84, 0x06, -1, 7, 0, 1, beyond},   {0x82, 0x02, -1, 0, 0, 1, output},
  };
  // The call succeeds although three of its nine items are refused, which is why each item's
  // result is checked on its own.
  ASSERT_EQ(client.ReadItems(items, 9), 0);
  EXPECT_EQ(items[0].result, 0);
  EXPECT_EQ(std::vector<int>(real, real + 4), (std::vector<int>{0x42, 0xF6, 0xA4, 0x5A}));
  EXPECT_EQ(items[1].result, 0);
  EXPECT_EQ(flag[0], 0x81);
  EXPECT_EQ(items[2].result, 0);
  EXPECT_EQ(std::vector<int>(input, input + 2), (std::vector<int>{2, 0xFE}));  // inputs count up, byte 3 set
  // Timer 6 and counter 2 are served from the bytes at 6 / 2 and 2 / 2.
  EXPECT_EQ(items[3].result, 0);
  EXPECT_EQ(std::vector<int>(timer, timer + 2), (std::vector<int>{0x21, 0x23}));
  EXPECT_EQ(items[4].result, 0);
  EXPECT_EQ(std::vector<int>(counter, counter + 2), (std::vector<int>{0x00, 0x42}));
  EXPECT_EQ(items[5].result, 0);
  EXPECT_EQ(std::vector<int>(word, word + 2), (std::vector<int>{0x00, 0xFF}));
  EXPECT_EQ(items[6].result, kItemNotAvailable);   // no DB 6
  EXPECT_EQ(items[7].result, kAddressOutOfRange);  // a double word in DB 7 of two bytes
  EXPECT_EQ(items[8].result, kItemNotAvailable);   // outputs not served
}

TEST(ValuesOfPlcSim, RefusesAValuesFileItCannotApply) {
  testing_support::TempDir dir;
  // The cases go from unknown areas through malformed offsets and bytes to areas that are valid
  // but not served. MK has 256 bytes, so two bytes from offset 255 would end at 257, one too far.
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"XY 0 01", "line 2: unknown area XY (PE, PA, MK, TM, CT or DBn)"},
      {"DB0 0 01", "line 2: unknown area DB0 (PE, PA, MK, TM, CT or DBn)"},
      {"MK -1 01", "line 2: the byte offset -1 is no decimal number"},
      {"MK 0 1", "line 2: expected hex bytes, two digits each"},
      {"MK 0 0G", "line 2: expected hex bytes, two digits each"},
      {"MK 0", "line 2: expected hex bytes, two digits each"},
      {"MK", "line 2: expected <area> <byte offset> <hex bytes>"},
      {"MK 255 0102", "line 2: bytes beyond the 256 bytes of MK"},
      {"DB9 0 01", "line 2: DB9 is not served (see --areas and --db)"},
      {"PA 0 01", "line 2: PA is not served (see --areas and --db)"},
  };
  for (const auto& c : cases) {
    dir.Write("values.txt", std::string("MK 0 00\n") + c.line + "\n");
    e2e::ProcessLaunch plcsim;
    plcsim.argv = {PLCSIM_BINARY, "--areas", "MK", "--values", dir.File("values.txt"), "--port",
                   std::to_string(e2e::FreeLoopbackPort())};
    // Bounds the test should the program accept the file and go on serving instead of exiting.
    plcsim.timeoutSeconds = 10;
    const auto result = e2e::RunProcess(plcsim);
    EXPECT_EQ(result.exitCode, 2) << c.line;
    // Only the first line of the error output is compared, so text after it may change without
    // breaking the test.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              "plcsim: values file " + dir.File("values.txt") + ", " + c.message);
    EXPECT_EQ(result.out, "");
  }
}

TEST(ListsOfTheScriptedController, AnswersFromItsTable) {
  e2e::S7ScriptPeer peer(e2e::Cpu300WithRecentDiagnostics());
  RawClient client(peer.port());
  ASSERT_EQ(client.connected(), 0);
  EXPECT_EQ(quelbar::FormatTime(client.Clock()), "10:30:00");
  const Health health = ReadHealth(client);
  EXPECT_TRUE(health.mode.running());
  EXPECT_EQ(health.cycle.lastMs, 12);
  EXPECT_EQ(health.cycle.longestMs, 31);
  EXPECT_EQ(health.leds, std::vector<std::string>{});
  EXPECT_EQ(health.freeConnections, 12);
  EXPECT_EQ(EventIds(health), (std::vector<int>{0x4302, 0x4301, 0x4304}));
  EXPECT_EQ(quelbar::FormatTime(*health.entries.at(0).stamp), "10:25:13");
  // The clock stands at 10:30:00 and the newest entry at 10:25:13, 4 minutes 47 seconds earlier.
  // Of the three entries, one is too old to count.
  EXPECT_EQ(health.recent, 2);
  // Not in the table: refused as an object that does not exist.
  EXPECT_EQ(client.Read({0x0D91, 0}), kItemNotAvailable);
  // The five health lists in the order ReadHealth asks for them, then the refused one, which is
  // noted as well. The clock reads do not appear, as they are no SZL requests.
  EXPECT_EQ(peer.szlRequests(), (std::vector<e2e::SzlKey>{{0x0424, 0}, {0x0222, 1}, {0x0074, 0}, {0x0132, 1},
                                                          {0x01A0, 10}, {0x0D91, 0}}));
}

TEST(ListsOfTheScriptedController, RefusesWhatAn1200DoesNotOffer) {
  e2e::S7ScriptPeer peer(e2e::Cpu1200RefusingHealth());
  RawClient client(peer.port());
  ASSERT_EQ(client.connected(), 0);
  // These are the lists ReadHealth asks for. They are read directly here because ReadHealth treats
  // a refusal as a test failure.
  for (const quelbar::SzlId szl : {quelbar::kSzlCpuMode, quelbar::kSzlOb1StartInfo, quelbar::kSzlLeds,
                                   quelbar::kSzlCommunicationStatus, quelbar::kSzlNewestDiagnostics}) {
    EXPECT_EQ(client.Read(szl), kItemNotAvailable) << std::hex << szl.id;
  }
  // The connection stays usable after the refusals.
  EXPECT_EQ(client.Read({0x0011, 0}), 0);
  EXPECT_EQ(client.view->records(), 2u);
}

TEST(ListsOfTheScriptedController, SendsALongAnswerInSlicesOfItsPdu) {
  namespace r = e2e::szl_records;
  e2e::ControllerScript script;
  std::vector<std::string> records;
  for (int i = 0; i < 40; ++i) {
    // Every record gets an event id of its own, so a slice that is lost, doubled or out of place
    // shows up when the ids are compared below.
    records.push_back(r::DiagnosticRecord(static_cast<std::uint16_t>(0x4300 + i), r::DateAndTime(script.clock, i)));
  }
  script.szl[{0x00A0, 0}] = e2e::SzlRecords(20, records);
  // Announces twelve entries and sends ten.
  script.szl[{0x01A0, 12}] = e2e::SzlRecords(20, std::vector<std::string>(records.begin(), records.begin() + 10));
  // Raises only the announced number. The ten records stay as they are, so announcement and
  // content disagree by two.
  script.szl[{0x01A0, 12}].declaredRecords = 12;
  e2e::S7ScriptPeer peer(script);
  RawClient client(peer.port());
  ASSERT_EQ(client.connected(), 0);

  // 804 bytes in slices of at most 210 and 214 at the PDU of 240.
  ASSERT_EQ(client.Read({0x00A0, 0}), 0);
  // The four header bytes are taken off: 40 records of 20 bytes.
  EXPECT_EQ(client.view->recordBytes(), 800u);
  const auto entries = quelbar::DecodeDiagnosticEntries(*client.view);
  ASSERT_TRUE(entries.ok()) << entries.problem;
  ASSERT_EQ(entries.value->size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(entries.value->at(i).eventId, 0x4300 + i);
  EXPECT_EQ(quelbar::CountRecentEntries(*entries.value, client.Clock()), 40);

  // The read itself succeeds. Only the decoder compares the announced count with the records that
  // came, and it reports the difference instead of returning ten entries.
  ASSERT_EQ(client.Read({0x01A0, 12}), 0);
  EXPECT_EQ(quelbar::DecodeDiagnosticEntries(*client.view).problem, "12 records announced, 10 read");
}

}  // namespace
