#include "run/health_words.h"

#include "text/ascii_case.h"

namespace quelbar {

const char kHealthWordList[] =
    "State, Cycle, LEDs, Connections, Diagnostics, Mode, Load, Restarts, Changes, Protection, All";

HealthChoice ParseHealthWords(std::string_view text, std::vector<std::string>& unknown) {
  HealthChoice choice;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of(" ,\t", start);
    const std::string_view word = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (word.empty()) continue;
    const auto is = [word](std::string_view name) { return EqualsIgnoringAsciiCase(word, name); };
    if (is("state")) {
      choice.state = true;
    } else if (is("cycle")) {
      choice.cycle = true;
    } else if (is("leds")) {
      choice.leds = true;
    } else if (is("connections")) {
      choice.connections = true;
    } else if (is("diagnostics")) {
      choice.diagnostics = true;
    } else if (is("mode")) {
      choice.mode = true;
    } else if (is("load")) {
      choice.load = true;
    } else if (is("restarts")) {
      choice.restarts = true;
    } else if (is("changes")) {
      choice.changes = true;
    } else if (is("protection")) {
      choice.protection = true;
    } else if (is("all")) {
      choice.state = choice.cycle = choice.leds = choice.connections = choice.diagnostics = true;
      choice.all = true;
    } else {
      unknown.emplace_back(word);
    }
  }
  return choice;
}

}  // namespace quelbar
