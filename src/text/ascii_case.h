// Case folding of the ASCII letters only. The C library's toupper follows the
// process locale (a Turkish one maps 'i' elsewhere), so names that the probe
// knows are compared with these instead.
#pragma once

#include <cstddef>
#include <string_view>

namespace quelbar {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace quelbar
