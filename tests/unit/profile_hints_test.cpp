#include "run/profile_hints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "run/controller_family.h"
#include "run/profile.h"
#include "run/run_state.h"

namespace {

// The key meant by a line that looks like a misspelt key, or "".
std::string MeantKey(const std::string& line) {
  const auto key = quelbar::FindMisspeltKey(line);
  return key ? std::string(key->meant) : "";
}

// Edits between two texts, letter case aside (a character added, dropped or
// changed, two neighbours swapped), by the whole table: slow and plain.
std::size_t PlainEdits(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  const auto same = [](char x, char y) { return std::tolower(x) == std::tolower(y); };
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// The keys the hints know are the keys the reader applies, and no two are so
// alike that a slip of one character could be taken for the other.
TEST(ProfileHints, TheKnownKeysAreTheSettings) {
  for (const std::string_view key : quelbar::kProfileKeys) {
    quelbar::ProfileSettings settings;
    EXPECT_TRUE(quelbar::ApplyProfileLine(settings, std::string(key) + "1")) << key;
    EXPECT_EQ(MeantKey(std::string(key) + "1"), "") << key;
  }
  quelbar::ProfileSettings settings;
  EXPECT_FALSE(quelbar::ApplyProfileLine(settings, "SPS-Rack..: 1"));
  EXPECT_FALSE(quelbar::ApplyProfileLine(settings, "SPS-Rack...:"));
}

// Every slip of one character in a key line (dropped, doubled, changed case,
// or two neighbours swapped) is named with the key meant, except dropping the
// colon: then the line no longer looks like a key.
TEST(ProfileHints, EverySlipOfOneCharacterNamesTheKeyMeant) {
  for (const std::string_view keyView : quelbar::kProfileKeys) {
    const std::string key(keyView);
    std::vector<std::string> slips;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (key[i] != ':') slips.push_back(key.substr(0, i) + key.substr(i + 1));
      slips.push_back(key.substr(0, i + 1) + key.substr(i));
      if (i + 1 < key.size() && key[i] != key[i + 1]) {
        slips.push_back(key.substr(0, i) + key[i + 1] + key[i] + key.substr(i + 2));
      }
      std::string other = key;
      other[i] = static_cast<char>(other[i] ^ 0x20);  // the other case of a letter
      if (std::isalpha(static_cast<unsigned char>(key[i]))) slips.push_back(other);
    }
    for (const std::string& slip : slips) {
      const std::string line = slip + "1";
      quelbar::ProfileSettings settings;
      if (quelbar::ApplyProfileLine(settings, line)) continue;  // a doubled blank: still the key
      EXPECT_EQ(MeantKey(line), key) << '"' << line << '"';
    }
  }
}

// Random slips of one to four characters in the key part of key lines: a line
// is misspelt exactly when the whole table of edits puts its key within two
// of a known key, and the key meant is the nearest (the first on a tie).
TEST(ProfileHints, TheKeyMeantIsTheNearestByTheWholeTable) {
  std::mt19937 random(7);
  const std::string characters = "SPsp-.: aAcklotTeRrIi";
  int misspelt = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string key(quelbar::kProfileKeys[random() % quelbar::kProfileKeys.size()]);
    const int slips = 1 + static_cast<int>(random() % 4);
    for (int n = 0; n < slips && key.size() > 2; ++n) {
      const std::size_t at = random() % (key.size() - 1);
      const char c = characters[random() % characters.size()];
      switch (random() % 4) {
        case 0: key.erase(at, 1); break;
        case 1: key.insert(at, 1, c); break;
        case 2: key[at] = c; break;
        default: std::swap(key[at], key[at + 1]); break;
      }
    }
    const std::string line = key + "7";
    quelbar::ProfileSettings settings;
    if (quelbar::ApplyProfileLine(settings, line)) continue;

    std::string expected;
    const std::size_t colon = line.find(':');
    const bool shaped = colon >= 9 && colon <= 13 &&
                        std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                          return std::isalpha(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ' ';
                        });
    if (shaped) {
      const std::string written = line.substr(0, line[colon + 1] == ' ' ? colon + 2 : colon + 1);
      std::size_t fewest = 3;
      for (const std::string_view known : quelbar::kProfileKeys) {
        const std::size_t edits = PlainEdits(written, std::string(known));
        if (edits < fewest) {
          fewest = edits;
          expected = std::string(known);
        }
      }
    }
    misspelt += expected.empty() ? 0 : 1;
    ASSERT_EQ(MeantKey(line), expected) << '"' << line << '"';
  }
  EXPECT_GT(misspelt, 5000);  // the slips reach both sides of the rule
  EXPECT_LT(misspelt, 15000);
}

TEST(ProfileHints, AMisspeltKeyHintNamesTheLineAndBothKeys) {
  const struct {
    const char* line;
    std::uint64_t number;
    const char* hint;
  } cases[] = {
      {"SPS-Value.: DB1.DBW4; INT; Tank Level", 4,
       "line 4 starts with \"SPS-Value.: \", which looks like a misspelt key; did you mean \"SPS-Value..: \"?"},
      {"SPS-Slot....: 2", 12,
       "line 12 starts with \"SPS-Slot....: \", which looks like a misspelt key; did you mean \"SPS-Slot...: \"?"},
      {"SPS-Rack...:0", 2,
       "line 2 starts with \"SPS-Rack...:\", which looks like a misspelt key; did you mean \"SPS-Rack...: \"?"},
  };
  for (const auto& c : cases) {
    const auto key = quelbar::FindMisspeltKey(c.line);
    ASSERT_TRUE(key) << c.line;
    EXPECT_EQ(quelbar::MisspeltKeyHint(*key, c.number), c.hint);
  }
  EXPECT_EQ(quelbar::MoreMisspeltKeysHint(3), "3 more lines look like a misspelt key");
}

TEST(ProfileHints, OnlyKeyShapedLinesNearAKeyAreMisspelt) {
  const struct {
    const char* line;
    const char* meant;
  } cases[] = {
      {"SPS-Slot.: 2", "SPS-Slot...: "},         // two dots short
      {"SPS-Rak..: 0", "SPS-Rack...: "},         // two edits
      {"SPS-Tpye..: S7-300", "SPS-Type...: "},   // two neighbours swapped, one dot short
      {"SPS-Rk..: 0", ""},                        // three edits
      {"IP-Adr....: 10.0.0.7", "IP-Addr....: "},
      {"IP-Adress..: 10.0.0.7", ""},              // three edits
      {"IP-ADDR....: 10.0.0.7", "IP-Addr....: "},  // letter case aside
      {"DESCRIPTION: Press 7", "Description: "},
      {"Descripton : Press 7", "Description: "},
      {"SPS-Warn ..: 0:50", "SPS-Warn...: "},
      {"SPS-Crit...:", "SPS-Crit...: "},          // the key alone, without its blank
      {"SPS-Cr1t...: 0:80", ""},                   // a digit: no key's shape
      {"SPS_Crit...: 0:80", ""},                   // an underscore
      {"[SPS-Crit..: 0:80", ""},
      {"REM SPS-Crit: 0", ""},
      {"Other-Tool.: x", ""},
      {"SPS-Rack...", ""},
      {"SPS-Rack", ""},
      {":", ""},
      {"", ""},
      {"Pressure: 5 bar", ""},                    // colon before the 10th character
      {"Description of the press: 7", ""},        // colon after the 14th
  };
  for (const auto& c : cases) EXPECT_EQ(MeantKey(c.line), c.meant) << c.line;
}

// The type hint lists the families the run knows, and suggests only those.
TEST(ProfileHints, TheFamiliesNamedAreTheOnesTheRunKnows) {
  const auto typeHints = [](const std::string& type) {
    quelbar::ProfileSettings settings;
    settings.PlcFamily = type;
    settings.Family = quelbar::FamilyNamed(type);
    return quelbar::ControllerHints(settings);
  };
  const std::vector<std::string> unknown = typeHints("S7-1600");
  ASSERT_EQ(unknown.size(), 1u);
  const std::string list = unknown[0].substr(unknown[0].find("(known: ") + 8);
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size() - 1;) {
    const std::size_t end = std::min(list.find(", ", at), list.size() - 1);
    names.push_back(list.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(names.size(), 5u) << list;
  for (const std::string& name : names) {
    EXPECT_NE(quelbar::FamilyNamed(name), quelbar::ControllerFamily::Unknown) << name;
    EXPECT_TRUE(typeHints(name).empty()) << name;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(typeHints(lower),
              std::vector<std::string>{"SPS-Type...: \"" + lower + "\" is no known controller type; did you mean \"" +
                                       name + "\"?"});
  }
}

TEST(ProfileHints, ArgumentsThatHoldNoKeyword) {
  const std::string known = " (known: AgBlocks, Catalog, CPU-State, CP-Info, Szl-Listing, /Check, Profiler.Prf)";
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> hints;
  } cases[] = {
      {{"quelbar"}, {}},
      {{"quelbar", "plant.prf"}, {}},
      {{"quelbar", "plant.prf", "AgBlocks", "/Check", "Profiler.Prf", "CPU-State"}, {}},
      {{"quelbar", "plant.prf", "CP-Info", "Szl-Listing", "Catalog"}, {}},
      {{"quelbar", "plant.prf", "Catalogue"}, {}},          // served as Catalog
      {{"quelbar", "plant.prf", "AgBlocks,Catalog"}, {}},   // served as AgBlocks
      {{"quelbar", "plant.prf", "x/Check"}, {}},            // /Check counts anywhere
      {{"quelbar", "plant.prf", "MyProfiler.Prf"}, {}},
      {{"quelbar", "plant.prf", "", "  ", "\t"}, {}},
      {{"quelbar", "plant.prf", "Status"}, {"argument 2 \"Status\" is no keyword" + known}},
      {{"quelbar", "plant.prf", "agblocks"}, {"argument 2 \"agblocks\" is no keyword; did you mean \"AgBlocks\"?"}},
      {{"quelbar", "plant.prf", "/check"}, {"argument 2 \"/check\" is no keyword; did you mean \"/Check\"?"}},
      {{"quelbar", "plant.prf", "Check"}, {"argument 2 \"Check\" is no keyword; did you mean \"/Check\"?"}},
      {{"quelbar", "plant.prf", "Szl-Listng"}, {"argument 2 \"Szl-Listng\" is no keyword; did you mean \"Szl-Listing\"?"}},
      {{"quelbar", "plant.prf", "CPU-Sate"}, {"argument 2 \"CPU-Sate\" is no keyword; did you mean \"CPU-State\"?"}},
      // The request keywords count at the start of a word only.
      {{"quelbar", "plant.prf", "-AgBlocks"}, {"argument 2 \"-AgBlocks\" is no keyword; did you mean \"AgBlocks\"?"}},
      {{"quelbar", "plant.prf", "MyCatalog"}, {"argument 2 \"MyCatalog\" is no keyword; did you mean \"Catalog\"?"}},
      {{"quelbar", "plant.prf", " Catalog "}, {}},
      {{"quelbar", "plant.prf", "AgBlocks", "Status", "/Check", "Level", "Trace"},  // argument 6 is not read
       {"argument 3 \"Status\" is no keyword" + known, "argument 5 \"Level\" is no keyword" + known}},
      // What the monitor appends is left alone.
      {{"quelbar", "plant.prf", "AgBlocks", "#42", "(Parameters)"}, {}},
      {{"quelbar", "plant.prf", "(Parameters)", "Status"}, {}},
      {{"quelbar", "plant.prf", "Status", "#42", "Level"}, {"argument 2 \"Status\" is no keyword" + known}},
      {{"quelbar", "plant.prf", "AgBlocks #42 Level"}, {}},
      {{"quelbar", "plant.prf", "Status (Parameters)", "Level"}, {"argument 2 \"Status\" is no keyword" + known}},
      {{"quelbar", "plant.prf", "Status#42"}, {"argument 2 \"Status#42\" is no keyword" + known}},
      // A long argument is named by its first 99 characters.
      {{"quelbar", "plant.prf", std::string(200, 'z')},
       {"argument 2 \"" + std::string(99, 'z') + "\" is no keyword" + known}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quelbar::ArgumentHints(c.arguments), c.hints) << ::testing::PrintToString(c.arguments);
  }
}
