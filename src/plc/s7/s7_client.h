// TS7Client: the probe's only road to the controller. One Snap7 client per
// run; every operation hands the caller's values to the library unchanged and
// returns the library's result code (0 for success). Only the clock, the
// connection state, the execution time and the PDU lengths are reshaped here.
#pragma once

#include <cstdint>
#include <string>

#include "plc/s7/s7_records.h"

namespace quelbar {

// The library's own receive timeout for each answer.
inline constexpr std::int32_t kLibraryRecvTimeoutMs = 3000;

class TS7Client {
 public:
  TS7Client();
  ~TS7Client();
  TS7Client(const TS7Client&) = delete;
  TS7Client& operator=(const TS7Client&) = delete;

  int ConnectTo(const std::string& address, int rack, int slot);
  int SetConnectionParams(const std::string& address, std::uint16_t localTsap, std::uint16_t remoteTsap);
  int SetConnectionType(std::uint16_t connectionType);
  // TCP port of the controller for the following connection attempts (102 unless set).
  int SetRemotePort(std::uint16_t port);
  // Milliseconds the library waits for its ping before connecting; 0 sends none.
  int SetPingTimeout(std::int32_t milliseconds);
  // Milliseconds the library waits for each answer (3000 unless set).
  int SetRecvTimeout(std::int32_t milliseconds);
  std::int32_t RecvTimeout() const { return recvTimeout_; }
  int Connect();
  int Disconnect();

  int ReadMultiVars(MultiReadItem* items, int count);
  int ListBlocks(BlockCountRecord& record);
  // On success stores the controller clock as a date-time value (0 when the
  // controller reports an impossible date or time); on failure leaves it as it was.
  int GetPlcDateTime(double& dateTime);
  int GetOrderCode(OrderCodeRecord& record);
  int GetCpuInfo(CpuInfoRecord& record);
  int GetCpInfo(CpInfoRecord& record);
  int ReadSZLList(SzlListBuffer& list, int& itemsCount);
  // size: in the room of the answer buffer, out the bytes read (header included).
  int ReadSZL(int id, int index, SzlAnswerBuffer& answer, int& size);
  int GetPlcStatus(int& status);

  // True only when the library answers and reports the client connected.
  bool Connected();
  // Milliseconds of the last request, or -1 when the library cannot tell.
  int ExecTime();
  int PduRequested();
  int PduLength();

 private:
  std::uintptr_t handle_;
  std::int32_t recvTimeout_ = kLibraryRecvTimeoutMs;
};

// The library's text for a result code; "LIB : Error getting text" when it has none.
std::string ErrorText(int code);

// A controller clock reading as a date-time value, in 16-bit arithmetic as the
// fields are read; 0 when the date or the time is impossible.
double PlcTimeToDateTime(const PlcTimeRecord& record);

}  // namespace quelbar
