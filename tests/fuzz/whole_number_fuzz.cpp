// The rack and slot conversion against a reference model of its rule, written
// differently on purpose: leading blanks, an optional sign, then decimal digits
// within the signed 32-bit range (compared as digit strings), or a hexadecimal
// mark and at most eight significant hexadecimal digits taken as a 32-bit
// pattern; nothing may follow.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "text/text.h"

namespace {

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<std::int32_t> Reference(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);

  std::size_t markLength = 0;
  if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X") {
    markLength = 2;
  } else if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
    markLength = 1;
  }
  std::string digits(text.substr(markLength));
  if (digits.empty()) return std::nullopt;
  const bool hex = markLength > 0;
  for (char c : digits) {
    if (!(hex ? IsHex(c) : IsDecimal(c))) return std::nullopt;
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));

  if (hex) {
    if (digits.size() > 8) return std::nullopt;
    const auto pattern = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    return static_cast<std::int32_t>(negative ? ~pattern + 1 : pattern);
  }
  const std::string limit = negative ? "2147483648" : "2147483647";
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) return std::nullopt;
  const long long magnitude = std::stoll(digits);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = fuzzing::Bytes(data, size);
  fuzzing::Require(quelbar::ParseWholeNumber(text) == Reference(text), "ParseWholeNumber differs from the rule");
  return 0;
}
