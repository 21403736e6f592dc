#include "canned_answers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Snap7's recorded answers (core/s7_firmware.h, compiled into its server) are
// plain global arrays, not constants, so the simulated controller can change
// what they say; their sizes are those of the Snap7 source that the build
// checks against its published digest. Each array is the data part of the
// answer: return code, transport size and length (4 bytes), the list's ID
// and index, LENTHDR and N_DR, then the records. The server copies an array
// only while it answers, and all changes are made before it starts.
extern unsigned char SZL_ID_0074_IDX_XXXX[40];
extern unsigned char SZL_ID_0222_IDX_0001[40];
extern unsigned char SZL_ID_0132_IDX_0001[52];
extern unsigned char SZL_ID_01A0_IDX_000A[212];
extern unsigned char SZL_ID_00A0_IDX_XXXX[212];
extern unsigned char SZL_ID_0132_IDX_0004[52];
extern unsigned char SZL_ID_0232_IDX_0004[52];

namespace plcsim {

namespace {

constexpr std::size_t kRecordsStart = 12;

void PutWord(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value);
}

unsigned WordAt(const unsigned char* at) { return at[0] << 8 | at[1]; }

// Whether an array still holds the answer the code below was written for.
std::string CheckAnswer(const unsigned char* answer, std::size_t size, unsigned id, unsigned recordLength,
                        unsigned records) {
  if (WordAt(answer + 4) != id || WordAt(answer + 8) != recordLength || WordAt(answer + 10) != records ||
      kRecordsStart + recordLength * records != size) {
    char text[96];
    std::snprintf(text, sizeof text, "Snap7's recorded answer to SZL 0x%04X is not the one expected", id);
    return text;
  }
  return {};
}

struct LedId {
  const char* name;
  unsigned char id;
};

constexpr LedId kFaultLeds[] = {{"SF", 0x01},    {"INTF", 0x02},  {"EXTF", 0x03},  {"BAF", 0x08},
                                {"BUS1F", 0x0B}, {"BUS2F", 0x0C}, {"BUS3F", 0x14}, {"REDF", 0x0D},
                                {"IFM1F", 0x12}, {"IFM2F", 0x13}};
constexpr unsigned char kRunLed = 0x04;
constexpr unsigned char kStopLed = 0x05;

unsigned char Bcd(int value) { return static_cast<unsigned char>(value / 10 * 16 + value % 10); }

// DATE_AND_TIME: BCD year to second, milliseconds (none here), weekday 1 = Sunday.
void PutStamp(unsigned char* at, std::time_t stamp) {
  std::tm local{};
  localtime_r(&stamp, &local);
  const unsigned char bytes[8] = {Bcd(local.tm_year % 100), Bcd(local.tm_mon + 1), Bcd(local.tm_mday),
                                  Bcd(local.tm_hour),       Bcd(local.tm_min),     Bcd(local.tm_sec),
                                  0x00,                     static_cast<unsigned char>(local.tm_wday + 1)};
  std::memcpy(at, bytes, sizeof bytes);
}

struct Recorded {
  unsigned char* answer;
  std::size_t size;
  unsigned id;
};

// The records of answers that hold the same list, each checked: the
// protection record in 0x0132 and 0x0232, the diagnostic buffer in 0x01A0
// and 0x00A0.
std::string RecordsOf(std::initializer_list<Recorded> answers, unsigned recordLength, unsigned records,
                      std::vector<unsigned char*>& starts) {
  for (const Recorded& recorded : answers) {
    if (std::string problem = CheckAnswer(recorded.answer, recorded.size, recorded.id, recordLength, records);
        !problem.empty()) {
      return problem;
    }
    starts.push_back(recorded.answer + kRecordsStart);
  }
  return {};
}

std::string ProtectionRecords(std::vector<unsigned char*>& records) {
  return RecordsOf({{SZL_ID_0132_IDX_0004, sizeof SZL_ID_0132_IDX_0004, 0x0132},
                    {SZL_ID_0232_IDX_0004, sizeof SZL_ID_0232_IDX_0004, 0x0232}},
                   40, 1, records);
}

// Newest entry first.
std::string DiagnosticBuffers(std::vector<unsigned char*>& records) {
  return RecordsOf({{SZL_ID_01A0_IDX_000A, sizeof SZL_ID_01A0_IDX_000A, 0x01A0},
                    {SZL_ID_00A0_IDX_XXXX, sizeof SZL_ID_00A0_IDX_XXXX, 0x00A0}},
                   20, 10, records);
}

}  // namespace

std::string SetLeds(const std::vector<LitLed>& lit, bool running) {
  constexpr unsigned kSlots = 7;
  unsigned char* answer = SZL_ID_0074_IDX_XXXX;
  if (std::string problem = CheckAnswer(answer, sizeof SZL_ID_0074_IDX_XXXX, 0x0074, 4, kSlots); !problem.empty()) {
    return problem;
  }
  if (lit.size() > kSlots) return "at most 7 LEDs can be lit";

  struct Led {
    unsigned char id, on, flashing;
  };
  std::vector<Led> leds;
  for (const LitLed& wanted : lit) {
    const auto known = std::find_if(std::begin(kFaultLeds), std::end(kFaultLeds),
                                    [&](const LedId& led) { return wanted.name == led.name; });
    if (known == std::end(kFaultLeds)) return "unknown fault LED " + wanted.name;
    const bool twice = std::any_of(leds.begin(), leds.end(), [&](const Led& led) { return led.id == known->id; });
    if (twice) return "fault LED " + wanted.name + " named twice";
    leds.push_back({known->id, static_cast<unsigned char>(wanted.flashing ? 0 : 1),
                    static_cast<unsigned char>(wanted.flashing ? 1 : 0)});
  }
  // The remaining slots: RUN and STOP, then fault LEDs that are off.
  std::vector<Led> rest = {{kRunLed, static_cast<unsigned char>(running ? 1 : 0), 0},
                           {kStopLed, static_cast<unsigned char>(running ? 0 : 1), 0}};
  for (const LedId& fault : kFaultLeds) rest.push_back({fault.id, 0, 0});
  for (const Led& led : rest) {
    const bool taken = std::any_of(leds.begin(), leds.end(), [&](const Led& l) { return l.id == led.id; });
    if (leds.size() < kSlots && !taken) leds.push_back(led);
  }
  for (unsigned slot = 0; slot < kSlots; ++slot) {
    unsigned char* record = answer + kRecordsStart + 4 * slot;
    record[0] = 0x00;  // a CPU that is not one of a redundant pair
    record[1] = leds[slot].id;
    record[2] = leds[slot].on;
    record[3] = leds[slot].flashing;
  }
  return {};
}

std::string SetCycleTimes(int lastMs, int longestMs) {
  unsigned char* answer = SZL_ID_0222_IDX_0001;
  if (std::string problem = CheckAnswer(answer, sizeof SZL_ID_0222_IDX_0001, 0x0222, 28, 1); !problem.empty()) {
    return problem;
  }
  // OB1's previous, shortest and longest cycle: the INTs at 6, 8 and 10.
  PutWord(answer + kRecordsStart + 6, static_cast<unsigned>(lastMs));
  PutWord(answer + kRecordsStart + 8, static_cast<unsigned>(std::min(lastMs, longestMs)));
  PutWord(answer + kRecordsStart + 10, static_cast<unsigned>(longestMs));
  return {};
}

std::string SetFreeConnections(int free) {
  unsigned char* answer = SZL_ID_0132_IDX_0001;
  if (std::string problem = CheckAnswer(answer, sizeof SZL_ID_0132_IDX_0001, 0x0132, 40, 1); !problem.empty()) {
    return problem;
  }
  PutWord(answer + kRecordsStart + 14, static_cast<unsigned>(free));
  return {};
}

std::string SetDiagnosticEvents(const std::vector<DiagnosticEvent>& events) {
  if (events.size() > 10) return "at most 10 diagnostic events";
  // 0x01A0 index 10 is the ten newest entries; 0x00A0, the whole buffer, holds the same ten.
  std::vector<unsigned char*> buffers;
  if (std::string problem = DiagnosticBuffers(buffers); !problem.empty()) return problem;
  for (unsigned char* records : buffers) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      unsigned char* record = records + 20 * i;
      // Event ID, then priority class, OB, reserved and additional information
      // (none), then the stamp.
      std::memset(record, 0, 20);
      PutWord(record, events[i].eventId);
      PutStamp(record + 12, events[i].stamp);
    }
  }
  return {};
}

std::string SetModeSelector(int selector) {
  if (selector < 1 || selector > 4) return "the mode selector is 1 to 4";
  std::vector<unsigned char*> records;
  if (std::string problem = ProtectionRecords(records); !problem.empty()) return problem;
  for (unsigned char* record : records) PutWord(record + 8, static_cast<unsigned>(selector));
  return {};
}

std::string SetProgramIdentification(std::uint32_t program) {
  std::vector<unsigned char*> records;
  if (std::string problem = ProtectionRecords(records); !problem.empty()) return problem;
  for (unsigned char* record : records) {
    PutWord(record + 20, program >> 16);
    PutWord(record + 22, program & 0xFFFF);
  }
  return {};
}

std::uint32_t ProgramIdentification() {
  const unsigned char* record = SZL_ID_0132_IDX_0004 + kRecordsStart;
  return static_cast<std::uint32_t>(WordAt(record + 20)) << 16 | WordAt(record + 22);
}

std::string RecordStartup(std::time_t when) {
  std::vector<unsigned char*> buffers;
  if (std::string problem = DiagnosticBuffers(buffers); !problem.empty()) return problem;
  // Newest first: STARTUP to RUN, the request, STOP to STARTUP; as a CPU
  // writes them, with the priority class and OB byte it gives them.
  const struct {
    unsigned id;
    unsigned char priority, ob;
  } entries[] = {{0x4302, 0xFF, 0x68}, {0x1381, 0x1B, 0x64}, {0x4301, 0xFF, 0x46}};
  constexpr std::size_t kNew = sizeof entries / sizeof entries[0];
  for (unsigned char* records : buffers) {
    std::memmove(records + 20 * kNew, records, 20 * (10 - kNew));
    for (std::size_t i = 0; i < kNew; ++i) {
      unsigned char* record = records + 20 * i;
      std::memset(record, 0, 20);
      PutWord(record, entries[i].id);
      record[2] = entries[i].priority;
      record[3] = entries[i].ob;
      PutStamp(record + 12, when);
    }
  }
  return {};
}

}  // namespace plcsim
