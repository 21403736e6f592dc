// The part of Snap7's C interface that Quelbar calls, declared with our own
// record types. Only src/plc/ (and the simulated controller) include this file;
// the unit tests link a scripted fake of the same functions instead of Snap7.
#pragma once

#include <cstdint>

#include "plc/s7/s7_records.h"

// Snap7's calling convention on the host comes from the build (CMakeLists.txt).
#if !defined(QUELBAR_S7API)
#error "QUELBAR_S7API is not defined: the build gives Snap7's calling convention"
#endif

using S7Object = std::uintptr_t;

// Parameter numbers of Cli_SetParam / Srv_SetParam.
inline constexpr int kS7ParamLocalPort = 1;
inline constexpr int kS7ParamRemotePort = 2;
inline constexpr int kS7ParamPingTimeout = 3;
inline constexpr int kS7ParamSendTimeout = 4;
inline constexpr int kS7ParamRecvTimeout = 5;

extern "C" {

S7Object QUELBAR_S7API Cli_Create();
void QUELBAR_S7API Cli_Destroy(S7Object* client);
int QUELBAR_S7API Cli_ConnectTo(S7Object client, const char* address, int rack, int slot);
int QUELBAR_S7API Cli_SetConnectionParams(S7Object client, const char* address, std::uint16_t localTsap,
                                          std::uint16_t remoteTsap);
int QUELBAR_S7API Cli_SetConnectionType(S7Object client, std::uint16_t connectionType);
int QUELBAR_S7API Cli_Connect(S7Object client);
int QUELBAR_S7API Cli_Disconnect(S7Object client);
int QUELBAR_S7API Cli_SetParam(S7Object client, int paramNumber, void* value);
int QUELBAR_S7API Cli_ReadMultiVars(S7Object client, quelbar::MultiReadItem* items, int itemsCount);
int QUELBAR_S7API Cli_ListBlocks(S7Object client, quelbar::BlockCountRecord* record);
int QUELBAR_S7API Cli_GetPlcDateTime(S7Object client, quelbar::PlcTimeRecord* record);
int QUELBAR_S7API Cli_GetOrderCode(S7Object client, quelbar::OrderCodeRecord* record);
int QUELBAR_S7API Cli_GetCpuInfo(S7Object client, quelbar::CpuInfoRecord* record);
int QUELBAR_S7API Cli_GetCpInfo(S7Object client, quelbar::CpInfoRecord* record);
int QUELBAR_S7API Cli_ReadSZL(S7Object client, int id, int index, quelbar::SzlAnswerBuffer* answer, int* size);
int QUELBAR_S7API Cli_ReadSZLList(S7Object client, quelbar::SzlListBuffer* list, int* itemsCount);
int QUELBAR_S7API Cli_GetPlcStatus(S7Object client, int* status);
int QUELBAR_S7API Cli_GetExecTime(S7Object client, int* time);
int QUELBAR_S7API Cli_GetPduLength(S7Object client, int* requested, int* negotiated);
int QUELBAR_S7API Cli_GetConnected(S7Object client, int* connected);
int QUELBAR_S7API Cli_ErrorText(int error, char* text, int textLength);

S7Object QUELBAR_S7API Srv_Create();
void QUELBAR_S7API Srv_Destroy(S7Object* server);
int QUELBAR_S7API Srv_SetParam(S7Object server, int paramNumber, void* value);
int QUELBAR_S7API Srv_StartTo(S7Object server, const char* address);
int QUELBAR_S7API Srv_Stop(S7Object server);
int QUELBAR_S7API Srv_RegisterArea(S7Object server, int areaCode, std::uint16_t index, void* data, int size);
int QUELBAR_S7API Srv_SetCpuStatus(S7Object server, int cpuStatus);
int QUELBAR_S7API Srv_ErrorText(int error, char* text, int textLength);

}  // extern "C"
