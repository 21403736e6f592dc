// What the simulated controller says about its health. Snap7's server answers
// the system status lists from answers recorded on a real CPU; these
// functions rewrite the ones that tell health, before the server starts.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace plcsim {

// Each returns an empty text, or why the recorded answer cannot be rewritten.

struct LitLed {
  std::string name;       // SF, INTF, EXTF, BAF, BUS1F, BUS2F, BUS3F, REDF, IFM1F, IFM2F
  bool flashing = false;  // flashing at 2 Hz instead of lit
};

// The LED list (0x0074): the given fault LEDs lit or flashing, the others of
// the answer's seven records RUN and STOP (on as `running` says) and unlit
// fault LEDs. At most seven LEDs can be lit.
std::string SetLeds(const std::vector<LitLed>& lit, bool running);

// OB1's start information (0x0222 index 1): the last and the longest cycle in
// ms; the shortest is set to the smaller of the two.
std::string SetCycleTimes(int lastMs, int longestMs);

// The communication status (0x0132 index 1): the free connection resources.
std::string SetFreeConnections(int free);

struct DiagnosticEvent {
  std::uint16_t eventId = 0;
  std::time_t stamp = 0;  // the server's clock is local time, and so is the stamp
};

// The newest entries of the diagnostic buffer (0x01A0 index 10 and 0x00A0),
// newest first: the given events replace the newest recorded ones, the rest
// stay as recorded (in 1994). At most ten.
std::string SetDiagnosticEvents(const std::vector<DiagnosticEvent>& events);

// The protection record (0x0132 and 0x0232 index 4): the mode selector's
// position (1 RUN, 2 RUN-P, 3 STOP, 4 MRES).
std::string SetModeSelector(int selector);
// The user program's identification in the same record, as the four bytes
// the CPU sends; and what it is now.
std::string SetProgramIdentification(std::uint32_t program);
std::uint32_t ProgramIdentification();

// A startup at `when`, as a CPU enters it in its diagnostic buffer: STOP to
// STARTUP (0x4301), the request for a manual warm restart (0x1381, OB 100)
// and STARTUP to RUN (0x4302) become the newest entries; the oldest fall out.
std::string RecordStartup(std::time_t when);

}  // namespace plcsim
