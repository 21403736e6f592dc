// Reference for the benchmark: connect, controller clock, SZL directory, block
// list, disconnect, printing nothing. Exit code 0 when every request succeeded.
//   bare_client ADDRESS PORT [RACK SLOT]
#include <cstdint>
#include <cstdlib>

#include "plc/s7/snap7_api.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int rack = argc > 3 ? std::atoi(argv[3]) : 0;
  const int slot = argc > 4 ? std::atoi(argv[4]) : 2;
  std::uint16_t port = static_cast<std::uint16_t>(std::atoi(argv[2]));

  S7Object client = Cli_Create();
  Cli_SetParam(client, kS7ParamRemotePort, &port);
  int failures = Cli_ConnectTo(client, argv[1], rack, slot) != 0;
  quelbar::PlcTimeRecord time{};
  failures += Cli_GetPlcDateTime(client, &time) != 0;
  static quelbar::SzlListBuffer list;
  int count = 255;
  failures += Cli_ReadSZLList(client, &list, &count) != 0;
  quelbar::BlockCountRecord blocks{};
  failures += Cli_ListBlocks(client, &blocks) != 0;
  Cli_Disconnect(client);
  Cli_Destroy(&client);
  return failures == 0 ? 0 : 1;
}
