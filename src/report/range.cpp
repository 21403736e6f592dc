/*
 * Turns threshold text into a Range and derives from it the alarm decision, the performance data,
 * the wording and the PRTG limits. Parsing stores "~" and an open end as infinities, so the later
 * steps recognise an unbounded side by comparing with that value instead of keeping flags. A
 * parsed range has its low bound no higher than its high one.
 */
#include "report/range.h"

#include <limits>

#include "text/number_text.h"

namespace quelbar {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::string_view kSyntax = "not a range (forms: 10, 10:, ~:10, 10:20, @10:20)";

// Leaves the bound untouched on failure. An empty bound means that the form itself is wrong, as in
// ":10" or a lone "@", so it gets the syntax hint; other text such as "abc" is quoted back.
bool ReadBound(std::string_view text, double& bound, std::string& problem) {
  const std::optional<double> number = ParseDecimal(text);
  if (number) {
    bound = *number;
    return true;
  }
  problem = text.empty() ? std::string(kSyntax) : "range bound \"" + std::string(text) + "\" is not a decimal number";
  return false;
}

}  // namespace

std::optional<Range> ParseRange(std::string_view text, std::string& problem) {
  problem.clear();
  // The cleared problem is what tells empty text from a bad range. The test must come before
  // rest[0], which needs a character to look at.
  if (text.empty()) return std::nullopt;
  Range range;
  range.text = std::string(text);
  std::string_view rest = text;
  if (rest[0] == '@') {
    range.inside = true;
    rest.remove_prefix(1);
  }

  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) {
    range.low = 0;
    if (!ReadBound(rest, range.high, problem)) return std::nullopt;
  } else {
    const std::string_view start = rest.substr(0, colon);
    const std::string_view end = rest.substr(colon + 1);
    if (start == "~") {
      range.low = -kInfinity;
    } else if (!ReadBound(start, range.low, problem)) {
      return std::nullopt;
    }
    if (end.empty()) {
      range.high = kInfinity;
    } else if (!ReadBound(end, range.high, problem)) {
      return std::nullopt;
    }
  }
  // Also catches a lone negative number: "-5" is read as 0 to -5 and refused.
  if (range.low > range.high) {
    problem = "range start is greater than its end";
    return std::nullopt;
  }
  return range;
}

bool Alerts(const Range& range, double value) {
  // Both ends count as within, so at 20 the range "10:20" stays silent and "@10:20" alerts.
  const bool within = range.low <= value && value <= range.high;
  return range.inside ? within : !within;
}

std::string PerfdataText(const Range& range) {
  std::string text = range.inside ? "@" : "";
  // An open end decides whether a start of 0 can be dropped: "0:10" shortens to "10", but "0:"
  // must keep its start, or no bound would be left in the text.
  const bool openEnd = range.high == kInfinity;
  if (range.low == -kInfinity) {
    text += "~:";
  } else if (range.low != 0 || openEnd) {
    text += *DoubleText(range.low) + ":";
  }
  if (!openEnd) text += *DoubleText(range.high);
  return text;
}

std::string AlertWords(const Range& range, std::string_view unit) {
  const auto bound = [unit](double value) {
    return *DoubleText(value) + (unit.empty() ? "" : " " + std::string(unit));
  };
  const bool low = range.low != -kInfinity;
  const bool high = range.high != kInfinity;
  if (range.inside) {
    if (low && high) return "from " + bound(range.low) + " to " + bound(range.high);
    if (low) return "at least " + bound(range.low);
    if (high) return "at most " + bound(range.high);
    return "at any value";
  }
  if (low && high) return "below " + bound(range.low) + " or above " + bound(range.high);
  if (low) return "below " + bound(range.low);
  if (high) return "above " + bound(range.high);
  return {};
}

std::optional<std::vector<PrtgLimit>> PrtgLimits(const Range& range, LimitLevel level) {
  if (range.inside) return std::nullopt;
  const bool warning = level == LimitLevel::kWarning;
  // Stays empty for "~:", which is a valid answer and differs from the nullopt of an inside range.
  std::vector<PrtgLimit> limits;
  if (range.low != -kInfinity) limits.push_back({warning ? "LimitMinWarning" : "LimitMinError", range.low});
  if (range.high != kInfinity) limits.push_back({warning ? "LimitMaxWarning" : "LimitMaxError", range.high});
  return limits;
}

}  // namespace quelbar
