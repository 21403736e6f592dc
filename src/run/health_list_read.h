// One system status list read for an S7 health item, judged: the one step
// every S7 health item (the basic ones and those of restarts, changes and
// protection) takes before it decodes.
#pragma once

#include <optional>

#include "plc/s7/requests.h"

namespace quelbar {

struct Run;

// Empty when the item is left out: not offered, or failed (its finding says
// which). The view reads `answer`, which must outlive it.
std::optional<SzlView> ReadHealthList(Run& run, const char* item, SzlId list, SzlAnswer& answer);

}  // namespace quelbar
