// Byte layouts of the records that cross the Snap7 boundary. The caller owns
// each record and the library fills it, so a wrong size or offset would corrupt
// memory silently: every layout is pinned by static_asserts here and compared
// with Snap7's own declarations when the library is built.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelbar {

#pragma pack(push, 1)

// The C library's broken-down time: nine 32-bit fields; Snap7 fills the first seven.
struct PlcTimeRecord {
  std::int32_t seconds;
  std::int32_t minutes;
  std::int32_t hours;
  std::int32_t dayOfMonth;
  std::int32_t monthFromZero;
  std::int32_t yearsSince1900;
  std::int32_t dayOfWeek;
  std::int32_t dayOfYear;
  std::int32_t daylightSaving;
};

// One item of a multi-variable read. The buffer address is pointer-wide, so the
// item is 28 bytes in a 32-bit build and 32 bytes in a 64-bit one.
struct MultiReadItem {
  std::int32_t area;
  std::int32_t wordLength;
  std::int32_t result;  // written by the library: the controller's verdict on this item
  std::int32_t dbNumber;
  std::int32_t start;
  std::int32_t amount;
  void* buffer;
};

struct OrderCodeRecord {
  char code[21];  // ended by a zero byte only when shorter than 21
  std::uint8_t version1;
  std::uint8_t version2;
  std::uint8_t version3;
};

// Fixed-length identification texts; the probe provides the space and reads none.
struct CpuInfoRecord {
  char moduleTypeName[33];
  char serialNumber[25];
  char asName[25];
  char copyright[27];
  char moduleName[25];
};

struct CpInfoRecord {
  std::int32_t maxPduLength;
  std::int32_t maxConnections;
  std::int32_t maxMpiRate;
  std::int32_t maxBusRate;
};

struct BlockCountRecord {
  std::int32_t counts[7];  // OB, FB, FC, SFB, SFC, DB, SDB
};

// Directory of the controller's system status lists.
struct SzlListBuffer {
  std::uint8_t bytes[16384];
};

// One system status list (SZL) as the library hands it over: the record length
// and count in host order, then the records as the controller sent them
// (big-endian), record r byte k at data[r * recordLength + k].
struct SzlAnswerBuffer {
  std::uint16_t recordLength;
  std::uint16_t recordCount;
  std::uint8_t data[0x4000 - 4];
};

#pragma pack(pop)

static_assert(sizeof(PlcTimeRecord) == 36);
static_assert(offsetof(PlcTimeRecord, seconds) == 0);
static_assert(offsetof(PlcTimeRecord, minutes) == 4);
static_assert(offsetof(PlcTimeRecord, hours) == 8);
static_assert(offsetof(PlcTimeRecord, dayOfMonth) == 12);
static_assert(offsetof(PlcTimeRecord, monthFromZero) == 16);
static_assert(offsetof(PlcTimeRecord, yearsSince1900) == 20);

static_assert(offsetof(MultiReadItem, area) == 0);
static_assert(offsetof(MultiReadItem, wordLength) == 4);
static_assert(offsetof(MultiReadItem, result) == 8);
static_assert(offsetof(MultiReadItem, dbNumber) == 12);
static_assert(offsetof(MultiReadItem, start) == 16);
static_assert(offsetof(MultiReadItem, amount) == 20);
static_assert(offsetof(MultiReadItem, buffer) == 24);
static_assert(sizeof(MultiReadItem) == 24 + sizeof(void*));

static_assert(sizeof(OrderCodeRecord) == 24);
static_assert(offsetof(OrderCodeRecord, version1) == 21);
static_assert(offsetof(OrderCodeRecord, version2) == 22);
static_assert(offsetof(OrderCodeRecord, version3) == 23);

static_assert(sizeof(CpuInfoRecord) == 135);

static_assert(sizeof(CpInfoRecord) == 16);
static_assert(offsetof(CpInfoRecord, maxConnections) == 4);
static_assert(offsetof(CpInfoRecord, maxMpiRate) == 8);
static_assert(offsetof(CpInfoRecord, maxBusRate) == 12);

static_assert(sizeof(BlockCountRecord) == 28);
static_assert(sizeof(SzlListBuffer) == 16384);
static_assert(sizeof(SzlAnswerBuffer) == 16384);
static_assert(offsetof(SzlAnswerBuffer, data) == 4);

}  // namespace quelbar
