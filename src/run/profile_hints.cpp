#include "run/profile_hints.h"

#include <algorithm>
#include <array>
#include <bitset>

#include "run/controller_family.h"
#include "run/run_state.h"
#include "text/text.h"

namespace quelbar {

namespace {

// A misspelling is at most this many edits away from what was meant; kFar
// stands for any number of edits beyond.
constexpr std::size_t kNear = 2;
constexpr std::size_t kFar = kNear + 1;
// A key's colon is its 12th character; two edits move it by two at most.
constexpr std::size_t kFirstColon = 9;
constexpr std::size_t kLastColon = 13;

// The names of the controller families, as FamilyNamed knows them.
constexpr std::string_view kFamilyNames[] = {"S7-300", "S7-400", "S7-1200", "S7-1500", "LOGO!"};
constexpr const char* kFamilyList = "S7-300, S7-400, S7-1200, S7-1500, LOGO!";

struct Keyword {
  std::string_view text;
  // The request keywords count only at the start of a word: the run looks
  // for them with a blank in front.
  bool wordStart;
};
constexpr Keyword kKeywords[] = {
    {"AgBlocks", true},     {"Catalog", true},   {"CPU-State", true},     {"CP-Info", true},
    {"Szl-Listing", true}, {"/Check", false}, {"Profiler.Prf", false},
};
constexpr const char* kKeywordList = "AgBlocks, Catalog, CPU-State, CP-Info, Szl-Listing, /Check, Profiler.Prf";

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
  return lowered;
}

// The characters that occur in a key-shaped text, whatever their order and
// letter case, as the bits of a word: one bit for each character of the keys,
// one for all others.
constexpr std::string_view kKeyCharacters = "abcdefghijklmnopqrstuvwxyz-.: ";
static_assert(kKeyCharacters.size() < 32);

constexpr std::uint32_t CharacterSet(std::string_view text) {
  std::uint32_t set = 0;
  for (const char c : text) set |= 1u << std::min(kKeyCharacters.find(Lower(c)), kKeyCharacters.size());
  return set;
}

constexpr std::array<std::uint32_t, kProfileKeys.size()> kKeyCharacterSets = [] {
  std::array<std::uint32_t, kProfileKeys.size()> sets{};
  for (std::size_t k = 0; k < kProfileKeys.size(); ++k) sets[k] = CharacterSet(kProfileKeys[k]);
  return sets;
}();

// An edit brings in one character at most and takes one out at most, so two
// texts with more than kNear characters that the other lacks are further
// apart than kNear. Spares counting the edits for the keys far from a line.
bool ManyCharactersApart(std::uint32_t a, std::uint32_t b) {
  return std::bitset<32>(a & ~b).count() > kNear || std::bitset<32>(b & ~a).count() > kNear;
}

// The edits (a character added, dropped or changed, or two neighbours
// swapped) that make one text the other, letter case aside; kFar when they
// are further apart than kNear, however long the texts are. Runs for every
// key-shaped line of a profile against every key, so it allocates nothing,
// leaves out what both texts begin and end with, looks only at the cells of
// the table within kNear of its diagonal, and stops as soon as the texts are
// known to be far apart.
std::size_t Edits(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty() && Lower(a.front()) == Lower(b.front())) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  while (!a.empty() && !b.empty() && Lower(a.back()) == Lower(b.back())) {
    a.remove_suffix(1);
    b.remove_suffix(1);
  }
  constexpr std::size_t kLongest = 16;  // no key or keyword is longer
  const std::size_t lengthGap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (lengthGap > kNear || b.size() > kLongest) return kFar;
  std::array<char, kLongest + kNear> x{}, y{};
  std::transform(a.begin(), a.end(), x.begin(), Lower);
  std::transform(b.begin(), b.end(), y.begin(), Lower);
  // Three rows of the table of edits between the first i characters of a and
  // the first j of b, in turn this one, the one before and the one before
  // that. A cell off the band counts as kFar; a row keeps that mark in the
  // cells beside its band, the only ones off it that the next rows read.
  std::array<std::array<std::size_t, kLongest + 2>, 3> rows;
  for (auto& cells : rows) cells.fill(kFar);
  std::size_t* row = rows[0].data();
  std::size_t* back = rows[1].data();
  std::size_t* twoBack = rows[2].data();
  for (std::size_t j = 0; j <= std::min(b.size(), kNear); ++j) back[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    const std::size_t first = i > kNear ? i - kNear : 0;
    const std::size_t last = std::min(b.size(), i + kNear);
    if (first > 0) row[first - 1] = kFar;
    row[last + 1] = kFar;
    std::size_t fewest = kFar;
    for (std::size_t j = first; j <= last; ++j) {
      std::size_t edits = kFar;
      if (j == 0) {
        edits = i;
      } else {
        const bool same = x[i - 1] == y[j - 1];
        edits = std::min({back[j] + 1, row[j - 1] + 1, back[j - 1] + (same ? 0 : 1)});
        if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
          edits = std::min(edits, twoBack[j - 2] + 1);
        }
      }
      row[j] = std::min(edits, kFar);
      fewest = std::min(fewest, row[j]);
    }
    // No later row has fewer edits than this one: a swap from the row before
    // costs no less than the change it takes to this one.
    if (fewest > kNear) return kFar;
    std::size_t* const oldest = twoBack;
    twoBack = back;
    back = row;
    row = oldest;
  }
  return back[b.size()];
}

// The start of a line that looks like a key, else nothing.
std::optional<std::string_view> KeyShapedStart(std::string_view line) {
  const std::size_t colon = line.substr(0, kLastColon + 1).find(':');
  if (colon == std::string_view::npos || colon < kFirstColon) return std::nullopt;
  for (const char c : line.substr(0, colon)) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && c != '-' && c != '.' && c != ' ') return std::nullopt;
  }
  const bool blank = colon + 1 < line.size() && line[colon + 1] == ' ';
  return line.substr(0, colon + (blank ? 2 : 1));
}

// Letters and digits alone, in upper case: "s7 1200" and "S7-1200" alike.
std::string FamilyShape(std::string_view text) {
  std::string shape;
  for (const char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      shape += static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
    }
  }
  return shape;
}

// For a type that names no family; none for no type at all, which the run
// takes for an S7-300/400 as meant.
std::optional<std::string> FamilyHint(const std::string& family) {
  if (Trim(family).empty()) return std::nullopt;
  const std::string start = "SPS-Type...: \"" + family + "\" is no known controller type";
  for (const std::string_view known : kFamilyNames) {
    if (FamilyShape(family) == FamilyShape(known)) return start + "; did you mean \"" + std::string(known) + "\"?";
  }
  return start + " (known: " + kFamilyList + ")";
}

bool HoldsKeyword(std::string_view argument) {
  const std::string words = " " + std::string(argument);
  for (const Keyword& keyword : kKeywords) {
    if (keyword.wordStart ? Contains(words, " " + std::string(keyword.text)) : Contains(argument, keyword.text)) {
      return true;
    }
  }
  return false;
}

// The keyword that an argument most likely meant: one it holds in other
// letter case or not at the start of a word, else the nearest within kNear edits.
std::optional<std::string_view> MeantKeyword(std::string_view argument) {
  const std::string lowered = Lowered(argument);
  for (const Keyword& keyword : kKeywords) {
    if (Contains(lowered, Lowered(keyword.text))) return keyword.text;
  }
  std::optional<std::string_view> meant;
  std::size_t fewest = kFar;
  for (const Keyword& keyword : kKeywords) {
    const std::size_t edits = Edits(argument, keyword.text);
    if (edits < fewest) {
      fewest = edits;
      meant = keyword.text;
    }
  }
  return meant;
}

}  // namespace

std::optional<MisspeltKey> FindMisspeltKey(std::string_view line) {
  const std::optional<std::string_view> start = KeyShapedStart(line);
  if (!start) return std::nullopt;
  // A known key is no misspelling, however near another it is.
  for (const std::string_view key : kProfileKeys) {
    if (*start == key) return std::nullopt;
  }
  const std::uint32_t characters = CharacterSet(*start);
  std::optional<MisspeltKey> found;
  std::size_t fewest = kFar;
  for (std::size_t k = 0; k < kProfileKeys.size(); ++k) {
    const std::string_view key = kProfileKeys[k];
    if (ManyCharactersApart(characters, kKeyCharacterSets[k])) continue;
    const std::size_t edits = Edits(*start, key);
    if (edits < fewest) {
      fewest = edits;
      found = MisspeltKey{*start, key};
    }
  }
  return found;
}

std::string MisspeltKeyHint(const MisspeltKey& key, std::uint64_t lineNumber) {
  return "line " + std::to_string(lineNumber) + " starts with \"" + std::string(key.written) +
         "\", which looks like a misspelt key; did you mean \"" + std::string(key.meant) + "\"?";
}

std::string MoreMisspeltKeysHint(std::uint64_t unnamedLines) {
  return std::to_string(unnamedLines) + (unnamedLines == 1 ? " more line looks" : " more lines look") +
         " like a misspelt key";
}

std::vector<std::string> ControllerHints(const ProfileSettings& settings) {
  std::vector<std::string> hints;
  // A LOGO! is reached by its TSAPs: rack and slot go unused.
  if (!settings.IsLogo()) {
    if (settings.Rack < 0 || settings.Rack > 7) {
      hints.push_back("SPS-Rack...: rack " + std::to_string(settings.Rack) +
                      " is outside 0 to 7; the run tries it all the same");
    }
    if (settings.Slot < 0 || settings.Slot > 31) {
      hints.push_back("SPS-Slot...: slot " + std::to_string(settings.Slot) +
                      " is outside 0 to 31; the run tries it all the same");
    }
  }
  if (settings.Family == ControllerFamily::Unknown) {
    if (std::optional<std::string> hint = FamilyHint(settings.PlcFamily)) hints.push_back(std::move(*hint));
  }
  return hints;
}

std::optional<std::string> KeywordHint(const std::string& argument, const std::string& name) {
  if (argument.empty() || HoldsKeyword(argument)) return std::nullopt;
  const std::string start = name + " \"" + CopyFrom(argument, 1) + "\" is no keyword";
  const std::optional<std::string_view> meant = MeantKeyword(argument);
  return meant ? start + "; did you mean \"" + std::string(*meant) + "\"?" : start + " (known: " + kKeywordList + ")";
}

std::vector<std::string> ArgumentHints(const std::vector<std::string>& arguments) {
  std::vector<std::string> hints;
  for (std::size_t i = 2; i <= 5 && i < arguments.size(); ++i) {
    const std::string whole = Trim(arguments[i]);
    // The monitor's additions begin with a word "#..." or "(...": they and
    // all after them are no keywords.
    if (StartsWith(whole, "#") || StartsWith(whole, "(")) break;
    const std::size_t addition = std::min(whole.find(" #"), whole.find(" ("));
    const std::string argument = Trim(whole.substr(0, addition));
    if (std::optional<std::string> hint = KeywordHint(argument, "argument " + std::to_string(i))) {
      hints.push_back(std::move(*hint));
    }
    if (addition != std::string::npos) break;
  }
  return hints;
}

}  // namespace quelbar
