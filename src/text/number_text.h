// Decimal numbers as the monitors read them: digits, at most one '.', an
// optional leading '-', never an exponent (PRTG's values and limits and the
// plugin performance data accept no more than that), and never a decimal comma,
// whatever locale the process runs in.
//
// A NaN or an infinity has no such form. These functions return nothing for
// them rather than a word like "nan" that a monitor would take as garbage or as
// 0: the caller reports such a value as one that cannot be shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelbar {

// The shortest decimal that reads back to exactly this float ("123.321", "5",
// "-0", "0.1"); nothing for NaN and the infinities.
std::optional<std::string> FloatText(float value);

// The same for a double (range bounds and limits as written by a user).
std::optional<std::string> DoubleText(double value);

// A decimal number in the form above, with an optional '+' in place of the
// '-' and optional digits on one side of the '.' ("7", "-0.5", ".5", "5.").
// Nothing for any other text, and for a number beyond a double's range (too
// large, or so small that it would read as 0).
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace quelbar
