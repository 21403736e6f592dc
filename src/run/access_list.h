// Who may read a file, judged from its Windows access list: a password file
// (or a profile holding a password) that anyone but its owner, SYSTEM and
// the Administrators may read is refused, as a file open to group or others
// is on POSIX hosts. The judgement is kept apart from the system calls that
// read the list, so that it is the same code on every host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelbar {

// The values of the Windows headers that the judgement reads, named here so
// that every host builds it.
namespace ace {
inline constexpr std::uint8_t kAllowed = 0x00;
inline constexpr std::uint8_t kDenied = 0x01;
inline constexpr std::uint8_t kAllowedObject = 0x05;
inline constexpr std::uint8_t kAllowedCallback = 0x09;
inline constexpr std::uint8_t kAllowedCallbackObject = 0x0B;
inline constexpr std::uint8_t kInheritOnly = 0x08;   // for a folder's children, not for itself
inline constexpr std::uint8_t kInherited = 0x10;     // came from the folder; counts as any other
inline constexpr std::uint32_t kReadData = 0x00000001;
inline constexpr std::uint32_t kMaximumAllowed = 0x02000000;
inline constexpr std::uint32_t kGenericAll = 0x10000000;
inline constexpr std::uint32_t kGenericRead = 0x80000000;
}  // namespace ace

// One entry of a file's access list, with its holder sorted out.
struct AccessEntry {
  enum class Holder { Owner, System, Administrators, Other };
  std::uint8_t type = 0;   // ACCESS_ALLOWED_ACE_TYPE, ACCESS_DENIED_ACE_TYPE, ...
  std::uint8_t flags = 0;  // INHERIT_ONLY_ACE, INHERITED_ACE, ...
  std::uint32_t mask = 0;  // the rights it grants or denies
  Holder holder = Holder::Other;
  std::string name;  // the holder as shown: its account name, or its SID
};

// Whether the entry lets its holder read the file itself: an entry that
// allows, applies to the file (an inherited one does, one only handed down
// to children does not), and holds a right that reads the content.
bool GrantsRead(const AccessEntry& entry);

// Why a file with this access list must not hold a secret; empty when only
// its owner, SYSTEM and the Administrators may read it. No list at all (a
// NULL DACL) lets everyone read it.
std::string ReadableByOthers(const std::optional<std::vector<AccessEntry>>& list, const std::string& path);

}  // namespace quelbar
