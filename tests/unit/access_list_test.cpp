// The judgement of a Windows access list for a password file: who may read
// it, and which entries count (inherited ones do; ones only handed down to a
// folder's children and deny entries do not).
#include "run/access_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quelbar::AccessEntry;
using Holder = quelbar::AccessEntry::Holder;

namespace {

using namespace quelbar::ace;

// Rights made of several bits, as Windows' tools set them.
constexpr std::uint32_t kFileAll = 0x001F01FF;
// Holds both bits of kReadAttributesOnly and, beyond them, the lowest bit, which is the right to
// read the file's data. That bit is why one mask grants reading and the other does not.
constexpr std::uint32_t kFileRead = 0x00120089;
constexpr std::uint32_t kWriteOnly = 0x00000002 | 0x00000004;           // write and append data
// Neither right gives access to the content: someone holding them sees the file's attributes and
// who may open it, but not the password inside.
constexpr std::uint32_t kReadAttributesOnly = 0x00000080 | 0x00020000;  // attributes, the access list

// Builds an entry in one expression so that the tables below stay readable. The name matters only
// where a refusal lists the readers, so the other cases leave it empty.
AccessEntry Entry(std::uint8_t type, std::uint8_t flags, std::uint32_t mask, Holder holder, const char* name = "") {
  AccessEntry entry;
  entry.type = type;
  entry.flags = flags;
  entry.mask = mask;
  entry.holder = holder;
  entry.name = name;
  return entry;
}

TEST(AccessList, AnEntryGrantsReadingWhenItAllowsARightThatReadsTheFileItself) {
  // The holder is Other in every case, so the verdicts can differ only through type, flags and
  // mask. The inherited case and the one handed down to children share type and mask and differ in
  // kInheritOnly alone.
  const struct {
    const char* what;
    AccessEntry entry;
    bool reads;
  } kCases[] = {
      {"full control", Entry(kAllowed, 0, kFileAll, Holder::Other), true},
      {"read", Entry(kAllowed, 0, kFileRead, Holder::Other), true},
      {"read data alone", Entry(kAllowed, 0, kReadData, Holder::Other), true},
      {"generic read", Entry(kAllowed, 0, kGenericRead, Holder::Other), true},
      {"generic all", Entry(kAllowed, 0, kGenericAll, Holder::Other), true},
      {"maximum allowed", Entry(kAllowed, 0, kMaximumAllowed, Holder::Other), true},
      {"inherited from the folder", Entry(kAllowed, kInherited, kFileRead, Holder::Other), true},
      {"a callback entry", Entry(kAllowedCallback, 0, kFileRead, Holder::Other), true},
      {"an object entry", Entry(kAllowedObject, 0, kFileRead, Holder::Other), true},
      {"write only", Entry(kAllowed, 0, kWriteOnly, Holder::Other), false},
      {"attributes and the list only", Entry(kAllowed, 0, kReadAttributesOnly, Holder::Other), false},
      {"handed down to children only", Entry(kAllowed, kInheritOnly | kInherited, kFileRead, Holder::Other), false},
      {"a deny entry", Entry(kDenied, 0, kFileRead, Holder::Other), false},
  };
  for (const auto& test : kCases) EXPECT_EQ(quelbar::GrantsRead(test.entry), test.reads) << test.what;
}

TEST(AccessList, OnlyTheOwnerSystemAndTheAdministratorsMayRead) {
  const std::string path = "C:\\ProgramData\\Quelbar\\pw.txt";
  // A list that must pass although it mixes a direct grant with inherited ones. Its first entry,
  // the owner's, also serves further cases, where the entry beside it decides the verdict.
  const std::vector<AccessEntry> kPrivate = {Entry(kAllowed, 0, kFileAll, Holder::Owner),
                                             Entry(kAllowed, kInherited, kFileAll, Holder::System),
                                             Entry(kAllowed, kInherited, kFileAll, Holder::Administrators)};
  const struct {
    const char* what;
    // No list and an empty list mean opposite things on Windows: without a list everyone has
    // access, with an empty one nobody is granted any. The optional keeps the two apart.
    std::optional<std::vector<AccessEntry>> list;
    const char* refusal;  // nullptr: the file may hold a secret
  } kCases[] = {
      {"owner, SYSTEM and Administrators", kPrivate, nullptr},
      {"an empty list: nobody reads", std::vector<AccessEntry>{}, nullptr},
      {"no list at all", std::nullopt,
       "C:\\ProgramData\\Quelbar\\pw.txt can be read by everyone (it has no access list; let only its owner read it)"},
      {"Users inherit reading from the folder",
       std::vector<AccessEntry>{kPrivate[0], Entry(kAllowed, kInherited, kFileRead, Holder::Other, "BUILTIN\\Users")},
       "C:\\ProgramData\\Quelbar\\pw.txt can be read by others (BUILTIN\\Users; let only its owner, SYSTEM and the "
       "Administrators read it)"},
      {"a deny entry does not make up for a grant",
       std::vector<AccessEntry>{Entry(kDenied, 0, kFileRead, Holder::Other, "Everyone"),
                                Entry(kAllowed, 0, kFileRead, Holder::Other, "Everyone")},
       "(Everyone; "},
      {"each reader named once, in order",
       std::vector<AccessEntry>{Entry(kAllowed, 0, kReadData, Holder::Other, "Everyone"),
                                Entry(kAllowed, kInherited, kFileRead, Holder::Other, "Authenticated Users"),
                                Entry(kAllowed, 0, kGenericRead, Holder::Other, "Everyone")},
       "(Everyone, Authenticated Users; "},
      {"others who may only write or are only handed down",
       std::vector<AccessEntry>{kPrivate[0], Entry(kAllowed, 0, kWriteOnly, Holder::Other, "Everyone"),
                                Entry(kAllowed, kInheritOnly, kFileAll, Holder::Other, "CREATOR OWNER")},
       nullptr},
  };
  for (const auto& test : kCases) {
    // An empty answer means that nobody but the three permitted holders can read the file.
    // Otherwise, the text names the path and the readers.
    const std::string why = quelbar::ReadableByOthers(test.list, path);
    if (test.refusal == nullptr) {
      EXPECT_EQ(why, "") << test.what;
    } else {
      // A case may give just a part of the message. "(Everyone; " still pins the whole list of
      // names, because the bracket opens it and the semicolon closes it: a second reader or a
      // repeated name would not match.
      EXPECT_NE(why.find(test.refusal), std::string::npos) << test.what << ": " << why;
    }
  }
}

}  // namespace
