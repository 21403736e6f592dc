// The built probe against controllers that misbehave: refusing, silent,
// closing in the middle, sending malformed or oversized answers, dripping.
// Whatever the controller does, the monitor must get exit code 0, a complete
// answer that names the failure, and that within a bounded time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "common/xml_check.h"
#include "e2e/e2e_support.h"
#include "e2e/hostile_peer.h"

using e2e::HostilePeer;
using e2e::PeerConnection;
using testing_support::ReadFile;
using testing_support::TempDir;
namespace wire = e2e::s7wire;

namespace {

// Whatever the controller does, a run ends by its deadline (30 s unless the
// profile sets another). The test's own guard is twice the deadline: a run
// that ends on its own before it was ended by the deadline or sooner, which
// its document says, and no load on the machine makes it miss the guard.
constexpr double kDefaultDeadline = 30.0;
// Snap7's own wait for each answer.
constexpr int kReceiveTimeoutMs = 3000;

// Answers every request with what `reply` makes of it, after an honest
// handshake; each answer, and the handshake when asked, dripped byte by byte.
HostilePeer::Script AnswerEachRequest(std::function<std::string(const wire::Request&)> reply, int pauseMs = 0,
                                      bool dripHandshake = false) {
  return [reply, pauseMs, dripHandshake](PeerConnection& connection) {
    if (!e2e::Handshake(connection, dripHandshake ? pauseMs : 0)) return;
    while (const auto packet = connection.ReadPacket()) {
      const auto request = wire::ParseRequest(*packet);
      if (!request) return;
      connection.Send(reply(*request), pauseMs);
    }
  };
}

// Honest answers, except to the SZL requests.
HostilePeer::Script SpoilSzl(std::function<std::string(const wire::Request&)> szlReply) {
  return AnswerEachRequest([szlReply](const wire::Request& request) {
    return request.rosctr == 7 && (request.group & 0x0F) == 0x04 ? szlReply(request) : wire::HonestReply(request);
  });
}

struct HostileCase {
  const char* name;
  const char* family;
  // How the peer behaves; none: nothing listens on the port.
  std::function<HostilePeer::Script()> peer;
  // Whether the answer must name a failure; false: the run must succeed.
  bool failureExpected;
  // The sensor run does not make the request that the peer spoils.
  bool sensorRunUntouched = false;
};

// gtest shows a case by its name.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// A reply cut into data fragments of one byte each, sent with a pause between
// them: each fragment arrives well within the receive timeout, the whole
// answer does not.
std::string Fragmented(const std::string& packet, std::size_t index) {
  const std::string s7 = packet.substr(7);
  const char last = index + 1 == s7.size() ? '\x80' : '\x00';
  return wire::Tpkt(std::string("\x02\xF0", 2) + last + s7[index]);
}

// A reply in three fragments of about a third each, as a controller with a
// small TPDU sends a long answer.
std::string InThreeFragments(const std::string& packet) {
  const std::string s7 = packet.substr(7);
  return wire::InFragments(s7, {s7.size() / 3, s7.size() / 3});
}

const HostileCase kCases[] = {
    {"Refuses", "S7-300", nullptr, true},
    {"NeverAnswers", "S7-300", [] { return [](PeerConnection& c) { c.StaySilent(); }; }, true},
    {"ConfirmsTheConnectionThenFallsSilent", "S7-300",
     [] {
       return [](PeerConnection& c) {
         if (const auto request = c.ReadPacket()) c.Send(wire::ConnectionConfirm(*request));
         c.StaySilent();
       };
     },
     true},
    {"ClosesRightAfterAccepting", "S7-300", [] { return [](PeerConnection&) {}; }, true},
    {"ClosesInTheMiddleOfTheConfirm", "S7-300",
     [] {
       return [](PeerConnection& c) {
         if (const auto request = c.ReadPacket()) c.Send(wire::ConnectionConfirm(*request).substr(0, 9));
       };
     },
     true},
    {"ClosesInTheMiddleOfAnAnswer", "S7-300",
     [] {
       return [](PeerConnection& c) {
         if (!e2e::Handshake(c)) return;
         if (const auto packet = c.ReadPacket()) {
           const std::string reply = wire::HonestReply(*wire::ParseRequest(*packet));
           c.Send(reply.substr(0, reply.size() / 2));
         }
       };
     },
     true},
    {"MalformedTpktLength", "S7-300",
     [] {
       return [](PeerConnection& c) {
         if (c.ReadPacket()) c.Send(std::string("\x03\x00\xFF\xFF\x11\xD0\x00\x01\x00\x02", 10));
         c.StaySilent(5);
       };
     },
     true},
    {"MalformedCotpType", "S7-300",
     [] {
       return [](PeerConnection& c) {
         if (const auto request = c.ReadPacket()) {
           std::string reply = *request;
           reply[5] = static_cast<char>(0xF0);  // data instead of the connection confirm
           c.Send(reply);
         }
         c.StaySilent(5);
       };
     },
     true},
    {"MalformedSetupReply", "S7-300",
     [] {
       return [](PeerConnection& c) {
         if (const auto request = c.ReadPacket()) c.Send(wire::ConnectionConfirm(*request));
         if (c.ReadPacket()) c.Send(wire::DataPacket(std::string("\x32\x03\x00\x00", 4)));
         c.StaySilent(5);
       };
     },
     true},
    {"MalformedS7Header", "S7-300",
     [] { return AnswerEachRequest([](const wire::Request&) { return wire::DataPacket(std::string("\x33\x09", 2)); }); },
     true},
    {"AnswersWithTheWrongFunction", "S7-300",
     [] { return AnswerEachRequest([](const wire::Request& r) { return wire::SetupReply(r.sequence); }); }, true},
    {"AnswersAReadWithTheWrongFunction", "LOGO!",
     [] { return AnswerEachRequest([](const wire::Request& r) { return wire::SetupReply(r.sequence); }); }, true},
    {"AnswersAReadWithTooMuchData", "LOGO!",
     [] {
       return AnswerEachRequest([](const wire::Request& r) {
         if (r.rosctr != 1 || r.function != 0x04) return wire::HonestReply(r);
         // One item that claims 4000 bytes where 16 were asked for, and brings them.
         return wire::DataPacket(std::string("\x32\x03\x00\x00", 4) + wire::Word(r.sequence) + wire::Word(2) +
                                 wire::Word(4004) + wire::Word(0) + "\x04\x01" + std::string("\xFF\x09", 2) +
                                 wire::Word(4000) + std::string(4000, 'x'));
       });
     },
     true},
    {"SzlAnswerLongerThanItsPacket", "S7-300",
     [] { return SpoilSzl([](const wire::Request& r) { return wire::SzlReply(r, "\x00\x02\x00\x01", false, 0xFFFF); }); },
     true},
    {"SzlAnswerShorterThanItsHeader", "S7-300",
     [] { return SpoilSzl([](const wire::Request& r) { return wire::SzlReply(r, "", false, 2); }); }, true},
    {"SzlAnswerWithoutData", "S7-300",
     [] { return SpoilSzl([](const wire::Request& r) { return wire::SzlReply(r, ""); }); }, true, true},
    {"SzlAnswerThatNeverEnds", "S7-300",
     [] { return SpoilSzl([](const wire::Request& r) { return wire::SzlReply(r, std::string(200, 'z'), true); }); },
     true},
    {"FloodsGarbage", "S7-300",
     [] {
       return [](PeerConnection& c) {
         if (!e2e::Handshake(c)) return;
         const std::string garbage(65536, '\x03');
         const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
         while (std::chrono::steady_clock::now() < end && c.Send(garbage)) {
         }
       };
     },
     true},
    {"AnswersInThreeFragments", "S7-300",
     [] { return AnswerEachRequest([](const wire::Request& r) { return InThreeFragments(wire::HonestReply(r)); }); },
     false},
    {"FragmentsPastThePayload", "S7-300",
     [] {
       // 100 and 3900 bytes, then the 96 that fill the client's 4 KiB: a
       // client that put the third fragment at 2 * 100 + 3900 wrote it past
       // the payload.
       return AnswerEachRequest(
           [](const wire::Request&) { return wire::InFragments(std::string(4096, 'x'), {100, 3900}); });
     },
     true},
    {"DripsEachByteQuickly", "S7-300", [] { return AnswerEachRequest(wire::HonestReply, 2, true); }, false},
    {"DripsEachByteTooSlowly", "S7-300", [] { return AnswerEachRequest(wire::HonestReply, 400); }, true},
    {"DripsOneFragmentPerByte", "S7-300",
     [] {
       return [](PeerConnection& c) {
         if (!e2e::Handshake(c)) return;
         while (const auto packet = c.ReadPacket()) {
           const std::string reply = wire::HonestReply(*wire::ParseRequest(*packet));
           for (std::size_t i = 0; i + 7 < reply.size(); ++i) {
             if (!c.Send(Fragmented(reply, i))) return;
             std::this_thread::sleep_for(std::chrono::milliseconds(500));
           }
         }
       };
     },
     true},
};

class HostileController : public ::testing::TestWithParam<HostileCase> {
 protected:
  // Runs the probe against the case's peer, in the given mode, as a monitor would.
  e2e::ProcessResult RunAgainstPeer(const std::vector<std::string>& extraArguments) {
    const HostileCase& c = GetParam();
    std::unique_ptr<HostilePeer> peer;
    std::string address = "127.0.0.1:" + std::to_string(e2e::FreeLoopbackPort());
    if (c.peer) {
      peer = std::make_unique<HostilePeer>(c.peer());
      address = peer->address();
    }
    dir.Write("plant.prf", e2e::Profile(address, c.family));
    std::vector<std::string> arguments = {"plant.prf"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    return e2e::RunProbe(dir.path(), arguments, {}, 2 * kDefaultDeadline);
  }

  // Exit code 0, nothing on standard error, the trace ended in order, on its own.
  void ExpectOrderlyEnd(const e2e::ProcessResult& result) {
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    const std::string trace = ReadFile(dir.File("Profiler.Trc"));
    EXPECT_EQ(trace.substr(trace.size() - std::min<std::size_t>(trace.size(), 26)), "SPS Ending Connection...\r\n")
        << trace;
  }

  TempDir dir;
};

TEST_P(HostileController, SensorRunEndsWithACompleteXmlDocument) {
  const HostileCase& c = GetParam();
  const auto result = RunAgainstPeer({"Profiler.Prf"});
  ExpectOrderlyEnd(result);
  EXPECT_TRUE(testing_support::WellFormedXml(result.out)) << result.out;
  e2e::CrLfLines(result.out);
  EXPECT_EQ(result.out.substr(0, 10), "\r\n<Prtg>\r\n");
  EXPECT_EQ(result.out.substr(result.out.size() - std::min<std::size_t>(result.out.size(), 11)), "</Prtg>\r\n\r\n");
  const bool failureExpected = c.failureExpected && !c.sensorRunUntouched;
  EXPECT_EQ(result.out.find("\r\n# Error: ") != std::string::npos, failureExpected) << result.out;
  if (!failureExpected) {
    EXPECT_NE(result.out.find("<Channel>Pdu Response-Time</Channel>"), std::string::npos);
  }
  std::cout << "[ timing   ] " << c.name << " sensor run: " << result.seconds << " s\n";
}

TEST_P(HostileController, CheckRunNamesTheFailedFunction) {
  const HostileCase& c = GetParam();
  const auto result = RunAgainstPeer({"/Check", "Profiler.Prf"});
  ExpectOrderlyEnd(result);
  const std::vector<std::string> lines = e2e::CrLfLines(result.out);
  bool failureNamed = false;
  for (const std::string& line : lines) {
    failureNamed |= line.rfind("* SPS Function.......:  ", 0) == 0 && line.size() > 33 &&
                    line.substr(line.size() - 10) == " failed...";
  }
  EXPECT_EQ(failureNamed, c.failureExpected) << result.out;
  if (!c.failureExpected) {
    EXPECT_NE(result.out.find("* SPS Order Code...:  1AB2 345-6CD78-9EF0 \r\n* SPS Version.........:  3.2.6\r\n"),
              std::string::npos);
  }
  std::cout << "[ timing   ] " << c.name << " check run: " << result.seconds << " s\n";
}

// A controller that takes just under the receive timeout for every answer:
// each request succeeds, but a run of many requests would outlast a monitor's
// patience. The run's deadline ends it in time with a complete document.
TEST(RunDeadline, EndsASlowRunInTimeWithACompleteDocument) {
  const struct {
    const char* timeoutLine;
    double deadline;
    bool reached;
  } cases[] = {
      // The clock read takes 2.8 s, the SZL list gets the 2.2 s left and times
      // out; the block list is not asked for.
      {"SPS-Timeout: 5\r\n", 5, true},
      // Every request of the run fits into the default time.
      {"", kDefaultDeadline, false},
  };
  for (const auto& c : cases) {
    HostilePeer peer([](PeerConnection& connection) {
      if (!e2e::Handshake(connection)) return;
      while (const auto packet = connection.ReadPacket()) {
        const auto request = wire::ParseRequest(*packet);
        if (!request) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kReceiveTimeoutMs - 200));
        if (!connection.Send(wire::HonestReply(*request))) return;
      }
    });
    TempDir dir;
    dir.Write("plant.prf", e2e::Profile(peer.address(), "S7-300", c.timeoutLine));
    const auto result = e2e::RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {}, 2 * c.deadline);
    EXPECT_FALSE(result.timedOut) << c.timeoutLine;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(testing_support::WellFormedXml(result.out)) << result.out;
    EXPECT_EQ(result.out.substr(result.out.size() - std::min<std::size_t>(result.out.size(), 11)), "</Prtg>\r\n\r\n");
    const std::string named = "# Error: run deadline of " + std::to_string(static_cast<int>(c.deadline)) + " s reached\r\n";
    EXPECT_EQ(result.out.find(named) != std::string::npos, c.reached) << result.out;
    EXPECT_NE(result.out.find("<Channel>Pdu Connection-Time</Channel>"), std::string::npos);
    EXPECT_EQ(result.out.find("<Channel>Pdu Response-Time</Channel>") != std::string::npos, !c.reached);
    std::cout << "[ timing   ] deadline " << c.deadline << " s: run took " << result.seconds << " s\n";
  }
}

// A controller behind a slow link (cellular, satellite) that takes more than
// half the receive timeout for the connection confirm and again for the set-up
// reply. Each answer comes within its own timeout, so the first attempt
// connects; the two together outlast one timeout.
TEST(SlowLink, ConnectsOnTheFirstAttempt) {
  constexpr int kAnswerDelayMs = 1600;
  static_assert(2 * kAnswerDelayMs > kReceiveTimeoutMs, "the handshake must outlast one receive timeout");
  auto connections = std::make_shared<std::atomic<int>>(0);
  HostilePeer peer([connections](PeerConnection& connection) {
    ++*connections;
    if (!e2e::Handshake(connection, 0, kAnswerDelayMs)) return;
    while (const auto packet = connection.ReadPacket()) {
      const auto request = wire::ParseRequest(*packet);
      if (!request || !connection.Send(wire::HonestReply(*request))) return;
    }
  });
  TempDir dir;
  dir.Write("plant.prf", e2e::Profile(peer.address(), "S7-300"));
  const auto result = e2e::RunProbe(dir.path(), {"plant.prf", "Profiler.Prf"}, {}, 120);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(testing_support::WellFormedXml(result.out)) << result.out;
  EXPECT_NE(result.out.find("<Channel>Pdu Connection-Time</Channel>"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Unit Connection"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("\r\n# Error: "), std::string::npos) << result.out;
  const std::string trace = ReadFile(dir.File("Profiler.Trc"));
  EXPECT_EQ(trace.find("Retry"), std::string::npos) << trace;
  EXPECT_EQ(connections->load(), 1);
  std::cout << "[ timing   ] slow link: run took " << result.seconds << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileController, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
