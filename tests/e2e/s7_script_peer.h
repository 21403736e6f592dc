// A scripted S7 controller for the end-to-end tests, for what Snap7's server
// cannot be told: its system status lists come from a table that a test
// writes, each an answer of records or a refusal with an S7 return code.
// It accepts a connection, negotiates the PDU length it is given (or the
// client's, when smaller), answers the clock, the SZL reads (in slices when
// an answer does not fit one PDU), the block list and area reads (as the
// honest hostile peer does), and ends the connection when the client does.
// Like the hostile peers it runs in a thread of the test, serves a bounded
// number of connections and waits for each packet a bounded time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/hostile_peer.h"

namespace e2e {

// One SZL answer: records of a length, or a refusal.
struct ScriptedSzl {
  std::uint16_t recordLength = 0;
  std::vector<std::string> records;                // each record's bytes, big-endian
  std::optional<std::uint16_t> declaredRecords;    // N_DR when it should differ from the records' number
  std::uint8_t refusal = 0;                        // not 0: refused with this return code
};

ScriptedSzl SzlRecords(std::uint16_t recordLength, std::vector<std::string> records);
// 0x0A, "object does not exist": the library's "CPU : Item not available".
ScriptedSzl SzlRefusal(std::uint8_t returnCode = 0x0A);

struct ScriptedClock {
  int year = 2024;
  int month = 3;
  int day = 9;
  int hour = 10;
  int minute = 30;
  int second = 0;
};

using SzlKey = std::pair<std::uint16_t, std::uint16_t>;  // ID, index

struct ControllerScript {
  std::uint16_t pduLength = 240;
  ScriptedClock clock;
  // SZLs that are not listed are refused with 0x0A. Without an entry for the
  // directory (0x0000) it lists the IDs of the entries that are not refused.
  std::map<SzlKey, ScriptedSzl> szl;
  int maxConnections = 2;
};

// Records of the lists, as a controller sends them.
namespace szl_records {

// DATE_AND_TIME of a clock reading with milliseconds, BCD, weekday 1 = Sunday.
std::string DateAndTime(const ScriptedClock& clock, int milliseconds = 0);
// The clock moved by a number of seconds (negative: back), over day ends too.
ScriptedClock Shifted(const ScriptedClock& clock, long seconds);
// 0x0424: the mode byte (previous mode in the high four bits).
std::string ModeRecord(std::uint8_t modeByte, const ScriptedClock& clock);
// 0x0222 index 1: OB1's start information with its cycle times in ms.
std::string Ob1Record(std::uint16_t lastMs, std::uint16_t longestMs, const ScriptedClock& clock);
// 0x0074: one LED; flashing 1 = 2 Hz, 2 = 0.5 Hz.
std::string LedRecord(std::uint8_t ledId, bool on, std::uint8_t flashing = 0);
// 0x0132 index 1: the communication status with its free connection resources.
std::string CommunicationRecord(std::uint16_t freeConnections);
// 0x01A0: one diagnostic entry.
std::string DiagnosticRecord(std::uint16_t eventId, const std::string& dateAndTime);
// 0x0011: the module identification; the library reads the order code from
// the first record and the version from the last.
std::vector<std::string> IdentificationRecords(const std::string& orderCode, std::uint8_t v1, std::uint8_t v2,
                                               std::uint8_t v3);
// 0x0131 index 1: the communication limits.
std::string CommunicationLimitsRecord(std::uint16_t maxPdu, std::uint16_t maxConnections);

}  // namespace szl_records

// A CPU of the 300 family in RUN, with no fault LED lit, cycle times of 12
// and 31 ms, 12 free connections and three diagnostic entries, two of them
// stamped within the last hour of its clock (10:25:12.900 and 10:25:13.250
// before 10:30:00) and one before (09:12:00).
ControllerScript Cpu300WithRecentDiagnostics();
// A CPU of the 1200 family: it offers its identification and communication
// limits and refuses all five health lists (the run state included).
ControllerScript Cpu1200RefusingHealth();

class S7ScriptPeer {
 public:
  explicit S7ScriptPeer(ControllerScript script);
  S7ScriptPeer(const S7ScriptPeer&) = delete;
  S7ScriptPeer& operator=(const S7ScriptPeer&) = delete;

  std::string address() const { return peer_->address(); }
  int port() const;
  // The SZLs asked for so far, in order, the directory included.
  std::vector<SzlKey> szlRequests() const;

 private:
  struct Shared {
    ControllerScript script;
    mutable std::mutex mutex;
    std::vector<SzlKey> requests;
  };
  static void Serve(Shared& shared, PeerConnection& connection);
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<HostilePeer> peer_;  // last: its thread ends before the rest goes
};

}  // namespace e2e
