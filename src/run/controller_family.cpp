/*
 * Maps a family text to its enum value by exact comparison, so "s7-1200" or "LOGO! " with a blank
 * gives Unknown.
 */
#include "run/controller_family.h"

namespace quelbar {

ControllerFamily FamilyNamed(std::string_view text) {
  if (text == "LOGO!") return ControllerFamily::Logo;
  if (text == "S7-1200") return ControllerFamily::S7_1200;
  if (text == "S7-1500") return ControllerFamily::S7_1500;
  if (text == "S7-300") return ControllerFamily::S7_300;
  if (text == "S7-400") return ControllerFamily::S7_400;
  return ControllerFamily::Unknown;
}

}  // namespace quelbar
