/*
 * Repairs texts to UTF-8 first, then replaces single ASCII bytes, which never occur inside a
 * multi-byte character.
 */
#include "report/plugin_text.h"

#include "report/utf8_repair.h"

namespace quelbar {

std::string PluginLine(std::string_view text) {
  std::string line = RepairUtf8(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n' || c == '|') c = ' ';
  }
  return line;
}

std::string PerfdataLabel(std::string_view name) {
  // The opening quote also gives back() a character to read. "a:::b" becomes 'a:_:b', as the third
  // colon follows an underscore.
  std::string label = "'";
  for (char c : RepairUtf8(name)) {
    if (c == '\'') {
      label += "\xE2\x80\x99";
    } else if (c == '=' || (c == ':' && label.back() == ':')) {
      label += '_';
    } else if (c == '\r' || c == '\n') {
      label += ' ';
    } else {
      label += c;
    }
  }
  return label + "'";
}

}  // namespace quelbar
