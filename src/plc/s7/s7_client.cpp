/*
 * Wraps one Snap7 client handle, which lives exactly as long as the object, and passes calls on to
 * the C interface. Results come back through pointers to the caller's records or to locals, with
 * the return value kept for the library's code. The only other state is the last accepted receive
 * timeout, which callers compare before setting a new one. ErrorText and PlcTimeToDateTime need no
 * client.
 */
#include "plc/s7/s7_client.h"

#include <algorithm>
#include <cstring>

#include "plc/s7/snap7_api.h"
#include "text/date_time.h"

namespace quelbar {

TS7Client::TS7Client() : handle_(Cli_Create()) {}

// Runs once per handle, because the class cannot be copied.
TS7Client::~TS7Client() { Cli_Destroy(&handle_); }

int TS7Client::ConnectTo(const std::string& address, int rack, int slot) {
  return Cli_ConnectTo(handle_, address.c_str(), rack, slot);
}

int TS7Client::SetConnectionParams(const std::string& address, std::uint16_t localTsap, std::uint16_t remoteTsap) {
  return Cli_SetConnectionParams(handle_, address.c_str(), localTsap, remoteTsap);
}

int TS7Client::SetConnectionType(std::uint16_t connectionType) {
  return Cli_SetConnectionType(handle_, connectionType);
}

// The library gets an untyped pointer and reads the width that belongs to the parameter number: 16
// bits for the port, 32 for the timeouts. The compiler cannot catch a wrong argument type here.
int TS7Client::SetRemotePort(std::uint16_t port) { return Cli_SetParam(handle_, kS7ParamRemotePort, &port); }

int TS7Client::SetPingTimeout(std::int32_t milliseconds) {
  return Cli_SetParam(handle_, kS7ParamPingTimeout, &milliseconds);
}

int TS7Client::SetRecvTimeout(std::int32_t milliseconds) {
  const int code = Cli_SetParam(handle_, kS7ParamRecvTimeout, &milliseconds);
  // Stored only when accepted, so after a refusal RecvTimeout still gives the old value and
  // OpenWindow tries again.
  if (code == 0) recvTimeout_ = milliseconds;
  return code;
}

int TS7Client::Connect() { return Cli_Connect(handle_); }

int TS7Client::Disconnect() { return Cli_Disconnect(handle_); }

int TS7Client::ReadMultiVars(MultiReadItem* items, int count) { return Cli_ReadMultiVars(handle_, items, count); }

int TS7Client::ListBlocks(BlockCountRecord& record) { return Cli_ListBlocks(handle_, &record); }

int TS7Client::GetPlcDateTime(double& dateTime) {
  PlcTimeRecord record{};
  const int code = Cli_GetPlcDateTime(handle_, &record);
  if (code == 0) dateTime = PlcTimeToDateTime(record);
  return code;
}

int TS7Client::GetOrderCode(OrderCodeRecord& record) { return Cli_GetOrderCode(handle_, &record); }

int TS7Client::GetCpuInfo(CpuInfoRecord& record) { return Cli_GetCpuInfo(handle_, &record); }

int TS7Client::GetCpInfo(CpInfoRecord& record) { return Cli_GetCpInfo(handle_, &record); }

int TS7Client::ReadSZLList(SzlListBuffer& list, int& itemsCount) {
  return Cli_ReadSZLList(handle_, &list, &itemsCount);
}

int TS7Client::ReadSZL(int id, int index, SzlAnswerBuffer& answer, int& size) {
  return Cli_ReadSZL(handle_, id, index, &answer, &size);
}

int TS7Client::GetPlcStatus(int& status) { return Cli_GetPlcStatus(handle_, &status); }

bool TS7Client::Connected() {
  int flag = 0;
  return Cli_GetConnected(handle_, &flag) == 0 && flag != 0;
}

int TS7Client::ExecTime() {
  int time = 0;
  // -1 keeps an unknown time apart from a request that took 0 ms.
  return Cli_GetExecTime(handle_, &time) == 0 ? time : -1;
}

int TS7Client::PduRequested() {
  int requested = 0;
  int negotiated = 0;
  Cli_GetPduLength(handle_, &requested, &negotiated);
  return requested;
}

int TS7Client::PduLength() {
  int requested = 0;
  // The library reports both lengths together, so the unwanted one needs a place too.
  int negotiated = 0;
  Cli_GetPduLength(handle_, &requested, &negotiated);
  return negotiated;
}

std::string ErrorText(int code) {
  constexpr int kSize = 1024;
  char buffer[kSize];
  std::memset(buffer, 0, sizeof buffer);
  if (Cli_ErrorText(code, buffer, kSize) != 0) return "LIB : Error getting text";
  // The library may fill the whole buffer without a closing zero byte.
  return std::string(buffer, std::find(buffer, buffer + kSize, '\0'));
}

double PlcTimeToDateTime(const PlcTimeRecord& record) {
  // Keeps the low 16 bits, so a negative field turns into a large number: -1 becomes 65535.
  const auto low16 = [](std::int32_t field) { return static_cast<std::uint16_t>(field); };
  const std::uint16_t year = static_cast<std::uint16_t>(low16(record.yearsSince1900) + 1900);
  // Month 0 becomes 1. A field of -1 gives 65535 + 1, which wraps to month 0, an impossible date.
  // Ranges are left to EncodeDateTime.
  const std::uint16_t month = static_cast<std::uint16_t>(low16(record.monthFromZero) + 1);
  return EncodeDateTime(year, month, low16(record.dayOfMonth), low16(record.hours), low16(record.minutes),
                        low16(record.seconds));
}

}  // namespace quelbar
