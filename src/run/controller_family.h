// The controller families the probe knows, parsed once from the profile's
// SPS-Type...: value.
#pragma once

#include <string_view>

namespace quelbar {

enum class ControllerFamily {
  S7_300,
  S7_400,
  S7_1200,
  S7_1500,
  Logo,     // a LOGO! logic module: reached by its TSAP pair, no clock, no health lists
  Unknown,  // any other text, the empty one included: treated as an S7-300/400
};

// "S7-300", "S7-400", "S7-1200", "S7-1500", "LOGO!" (as the profile's reader
// leaves them); Unknown for any other text.
ControllerFamily FamilyNamed(std::string_view text);

}  // namespace quelbar
