/*
 * Splits the setting's text into words and sets the flag of each item named, through a table of
 * member pointers. Flags are only ever set, so order and repeats do not matter.
 */
#include "run/health_words.h"

#include <algorithm>
#include <iterator>

#include "text/ascii_case.h"

namespace quelbar {

namespace {

// Each word and the item it chooses; All is handled on its own.
struct HealthWord {
  const char* word;
  bool HealthChoice::*item;
};
constexpr HealthWord kHealthWords[] = {
    {"State", &HealthChoice::state},         {"Cycle", &HealthChoice::cycle},
    {"LEDs", &HealthChoice::leds},           {"Connections", &HealthChoice::connections},
    {"Diagnostics", &HealthChoice::diagnostics}, {"Mode", &HealthChoice::mode},
    {"Load", &HealthChoice::load},           {"Restarts", &HealthChoice::restarts},
    {"Changes", &HealthChoice::changes},     {"Protection", &HealthChoice::protection},
};

}  // namespace

// Kept by hand beside the table: a new word needs an entry in both.
const char kHealthWordList[] =
    "State, Cycle, LEDs, Connections, Diagnostics, Mode, Load, Restarts, Changes, Protection, All";

HealthChoice ParseHealthWords(std::string_view text, std::vector<std::string>& unknown) {
  HealthChoice choice;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of(" ,\t", start);
    const std::string_view word = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    // Separators in a row give empty words: in "State, Cycle" the comma ends "State" and the blank
    // after it yields one.
    if (word.empty()) continue;
    if (EqualsIgnoringAsciiCase(word, "all")) {
      // Mode, Load, Restarts, Changes and Protection need their own words even beside All.
      choice.state = choice.cycle = choice.leds = choice.connections = choice.diagnostics = true;
      choice.all = true;
      continue;
    }
    const auto known = std::find_if(std::begin(kHealthWords), std::end(kHealthWords),
                                    [word](const HealthWord& w) { return EqualsIgnoringAsciiCase(word, w.word); });
    if (known != std::end(kHealthWords)) {
      choice.*(known->item) = true;
    } else {
      // Copied as typed and appended; earlier entries in `unknown` stay.
      unknown.emplace_back(word);
    }
  }
  return choice;
}

}  // namespace quelbar
