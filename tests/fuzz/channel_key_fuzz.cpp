// The channel key of the line forms against a reference model of its rule:
// each of " /\[]*():" becomes "_", and every replacement at position p keeps
// the text to at most p + 99 characters behind it. The model keeps one length
// limit instead of rebuilding the text.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_support.h"
#include "report/xml_text.h"

namespace {

std::string Reference(std::string_view name) {
  constexpr std::string_view kReplaced = " /\\[]*():";
  std::size_t length = name.size();
  for (char replaced : kReplaced) {
    for (std::size_t p = 0; p < length; ++p) {
      if (name[p] == replaced) length = std::min(length, p + 1 + 99);
    }
  }
  std::string key(name.substr(0, length));
  for (char& c : key) {
    if (kReplaced.find(c) != std::string_view::npos) c = '_';
  }
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view name = fuzzing::Bytes(data, size);
  fuzzing::Require(quelbar::ChannelKey(name) == Reference(name), "ChannelKey differs from the rule");
  return 0;
}
