#include <cstdint>
#include <string>

#include "plc/requests.h"
#include "report/outcome.h"
#include "run/run.h"

namespace quelbar {

namespace {

constexpr std::int32_t kWordLengthByte = 2;
constexpr std::int32_t kAreaBytes = 16;

std::int32_t AreaCode(std::string_view areaWord) {
  if (areaWord == "DigitalInput") return 0x81;
  if (areaWord == "DigitalOutput") return 0x82;
  return 0x83;  // "Merker(s)", the flag memory
}

}  // namespace

void ReadArea(Run& run, std::string_view areaWord) {
  std::uint8_t buffer[kAreaBytes] = {};
  MultiReadItem item{};
  item.area = AreaCode(areaWord);
  item.wordLength = kWordLengthByte;
  item.result = 0;
  item.dbNumber = 0;
  item.start = 0;
  item.amount = kAreaBytes;
  item.buffer = buffer;
  const int code = run.client->ReadMultiVars(&item, 1);
  // The call succeeds when the request went through; whether the controller
  // could read the area is in the item's own result.
  CheckOutcome(run, code != 0 ? code : item.result, "Multiread " + std::string(areaWord));
}

}  // namespace quelbar
