// The requests a run makes on a connected controller. Each makes one library
// call, has its result judged by CheckOutcome, and leaves the client's
// execution time of that call for the caller to take.
#pragma once

#include <string_view>

namespace quelbar {

struct Run;

// Area words: "DigitalInput", "DigitalOutput", "Merker(s)".
void ReadArea(Run& run, std::string_view areaWord);

void QuerySzlList(Run& run);
void QueryBlockList(Run& run);
void QueryCatalog(Run& run);
void QueryCpuInfo(Run& run);
void QueryCpInfo(Run& run);
void QueryCpuStatus(Run& run);

}  // namespace quelbar
