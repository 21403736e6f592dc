// Alarm limits in the threshold range syntax of the monitoring plugins:
//
//   10       alert below 0 or above 10      (a start of 0 may be left out)
//   10:      alert below 10
//   ~:10     alert above 10                  ("~" is minus infinity)
//   10:20    alert below 10 or above 20
//   @10:20   alert from 10 to 20             (inside, both ends included)
//
// Bounds are decimal numbers without an exponent ("-5", "0.25", ".5"), read in
// the C locale whatever the process locale. Warning ranges, error ranges and
// response-time limits all use this one type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelbar {

struct Range {
  bool inside = false;  // written with "@": alert inside the bounds instead of outside
  double low = 0;       // minus infinity for "~"
  double high = 0;      // plus infinity for an open end ("10:")
  std::string text;     // as written
};

// The whole text must be a range: no blanks, nothing after it, a start not
// above the end. Empty text is no range and no problem; any other text that is
// no range gives nothing and a short English problem.
std::optional<Range> ParseRange(std::string_view text, std::string& problem);

// True when the value lies where the range alerts. A NaN lies within no
// bounds: it alerts for an outside range and not for an inside one.
bool Alerts(const Range& range, double value);

// The range as the plugin performance data carries it: the same bounds written
// the short way ("0:10" as "10", "010.50" as "10.5"), so any reader of the
// syntax gets back the same range.
std::string PerfdataText(const Range& range);

// Where the range alerts, in words, each bound followed by the unit when one
// is given: "below 10 % or above 90 %", "above 95 %", "below 1",
// "from 10 % to 20 %", "at most 5" (for "@~:5"). Empty for "~:", which never
// alerts.
std::string AlertWords(const Range& range, std::string_view unit = {});

// PRTG's channel limits: the channel alerts below LimitMin* and above
// LimitMax*. An outside range maps onto them (each infinite end needs no tag;
// "~:" needs none at all); an inside range cannot be expressed.
enum class LimitLevel { kWarning, kError };

struct PrtgLimit {
  std::string_view tag;  // "LimitMinWarning", "LimitMaxWarning", "LimitMinError" or "LimitMaxError"
  double value;
};

// The limit tags for the range at that level, minimum first; nothing when PRTG
// cannot express the range.
std::optional<std::vector<PrtgLimit>> PrtgLimits(const Range& range, LimitLevel level);

}  // namespace quelbar
