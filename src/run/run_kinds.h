// The two kinds of run on the S7 road: the sensor run and the check run
// (the Web API road has its own pair, run/webapi_road.h). Each answers true
// when the common ending is still due, false when it has already ended the
// connection, released the client and closed the trace itself (after a
// controller clock read that raised).
#pragma once

namespace quelbar {

struct Run;

// Measures: writes the result document with the timing channels.
bool SensorRun(Run& run);
// Diagnoses: prints human-readable lines about the controller ("/Check").
bool CheckRun(Run& run);

// Reads the controller clock into run.plcClock and traces it. False when the
// read raised an error instead of returning a code. The outcome's time is
// handed back through execTime.
bool ReadPlcClock(Run& run, int& execTime);

}  // namespace quelbar
