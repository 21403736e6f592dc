#include "run/access_list.h"

#include <algorithm>

namespace quelbar {

bool GrantsRead(const AccessEntry& entry) {
  const bool allows = entry.type == ace::kAllowed || entry.type == ace::kAllowedObject ||
                      entry.type == ace::kAllowedCallback || entry.type == ace::kAllowedCallbackObject;
  if (!allows || (entry.flags & ace::kInheritOnly) != 0) return false;
  return (entry.mask & (ace::kReadData | ace::kMaximumAllowed | ace::kGenericAll | ace::kGenericRead)) != 0;
}

std::string ReadableByOthers(const std::optional<std::vector<AccessEntry>>& list, const std::string& path) {
  if (!list) return path + " can be read by everyone (it has no access list; let only its owner read it)";
  // Deny entries are not weighed: a grant to others is refused even where a
  // deny entry might hide it, as the entries' order decides and can change.
  std::vector<std::string> readers;
  for (const AccessEntry& entry : *list) {
    if (entry.holder != AccessEntry::Holder::Other || !GrantsRead(entry)) continue;
    if (std::find(readers.begin(), readers.end(), entry.name) == readers.end()) readers.push_back(entry.name);
  }
  if (readers.empty()) return {};
  std::string named;
  for (const std::string& reader : readers) named += (named.empty() ? "" : ", ") + reader;
  return path + " can be read by others (" + named +
         "; let only its owner, SYSTEM and the Administrators read it)";
}

}  // namespace quelbar
