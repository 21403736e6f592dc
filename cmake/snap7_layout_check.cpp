// Compiled with the Snap7 library: fails the build when one of our record
// layouts differs from the one Snap7 reads or writes on this platform, or one
// of our names for Snap7's codes stands for another number than Snap7's own.
// Snap7's headers declare a global `byte` and open namespace std, so they must
// come before anything that brings std::byte.
#include "snap7_libmain.h"

#include <cstddef>
#include <ctime>

#include "plc/s7/s7_constants.h"
#include "plc/s7/s7_records.h"

namespace q = quelbar;

// Snap7 writes tm_sec .. tm_wday of the time record and nothing after them.
static_assert(offsetof(tm, tm_sec) == offsetof(q::PlcTimeRecord, seconds));
static_assert(offsetof(tm, tm_min) == offsetof(q::PlcTimeRecord, minutes));
static_assert(offsetof(tm, tm_hour) == offsetof(q::PlcTimeRecord, hours));
static_assert(offsetof(tm, tm_mday) == offsetof(q::PlcTimeRecord, dayOfMonth));
static_assert(offsetof(tm, tm_mon) == offsetof(q::PlcTimeRecord, monthFromZero));
static_assert(offsetof(tm, tm_year) == offsetof(q::PlcTimeRecord, yearsSince1900));
static_assert(offsetof(tm, tm_wday) == offsetof(q::PlcTimeRecord, dayOfWeek));

static_assert(sizeof(TS7DataItem) == sizeof(q::MultiReadItem));
static_assert(offsetof(TS7DataItem, Result) == offsetof(q::MultiReadItem, result));
static_assert(offsetof(TS7DataItem, pdata) == offsetof(q::MultiReadItem, buffer));
static_assert(sizeof(TS7OrderCode) == sizeof(q::OrderCodeRecord));
static_assert(offsetof(TS7OrderCode, V1) == offsetof(q::OrderCodeRecord, version1));
static_assert(sizeof(TS7CpuInfo) == sizeof(q::CpuInfoRecord));
static_assert(sizeof(TS7CpInfo) == sizeof(q::CpInfoRecord));
static_assert(sizeof(TS7BlocksList) == sizeof(q::BlockCountRecord));
static_assert(sizeof(TS7SZLList) == sizeof(q::SzlListBuffer));
static_assert(sizeof(TS7SZL) == sizeof(q::SzlAnswerBuffer));
static_assert(offsetof(TS7SZL, Data) == offsetof(q::SzlAnswerBuffer, data));

static_assert(q::kS7AreaInputs == S7AreaPE);
static_assert(q::kS7AreaOutputs == S7AreaPA);
static_assert(q::kS7AreaFlags == S7AreaMK);
static_assert(q::kS7AreaDb == S7AreaDB);
static_assert(q::kS7AreaCounters == S7AreaCT);
static_assert(q::kS7AreaTimers == S7AreaTM);
static_assert(q::kS7WordBit == S7WLBit);
static_assert(q::kS7WordByte == S7WLByte);
static_assert(q::kS7WordChar == S7WLChar);
static_assert(q::kS7WordWord == S7WLWord);
static_assert(q::kS7WordInt == S7WLInt);
static_assert(q::kS7WordDWord == S7WLDWord);
static_assert(q::kS7WordDInt == S7WLDInt);
static_assert(q::kS7WordReal == S7WLReal);
static_assert(q::kS7WordCounter == S7WLCounter);
static_assert(q::kS7WordTimer == S7WLTimer);
static_assert(q::kS7MaxMultiReadItems == MaxVars);
static_assert(q::kS7ErrorInvalidAnswer == errCliInvalidPlcAnswer);
