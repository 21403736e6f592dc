#include "run/session_store.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "run/platform.h"
#include "run/private_files.h"

namespace quelbar {

namespace {

// A file name from the controller's address, the port and the user: the
// address as it stands where it is plain, and a hash of the user, so that
// no name can climb out of the folder.
std::string FileName(const std::string& host, std::uint16_t port, const std::string& user) {
  std::string name = "webapi-";
  for (const char c : host) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    name += plain ? c : '_';
  }
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : user) hash = (hash ^ c) * 1099511628211ull;
  char tail[40];
  std::snprintf(tail, sizeof tail, "-%u-%016llx.session", static_cast<unsigned>(port), static_cast<unsigned long long>(hash));
  return name + tail;
}

}  // namespace

SessionStore::SessionStore(const std::string& folder, const std::string& host, std::uint16_t port,
                           const std::string& user)
    : folder_(folder), path_(folder + kPathSeparator + FileName(host, port, user)) {}

bool SessionStore::Prepare(std::string& problem) { return PreparePrivateFolder(folder_, problem); }

KeptSession SessionStore::Load() const {
  KeptSession session;
  if (!FileExists(path_)) return session;
  std::string problem;
  const std::optional<std::string> line = ReadPrivateFile(path_, problem);
  if (!line) return session;
  const nlohmann::json kept = nlohmann::json::parse(*line, nullptr, false);
  if (!kept.is_object()) return session;
  if (const auto token = kept.find("token"); token != kept.end() && token->is_string()) {
    session.token = token->get<std::string>();
  }
  if (const auto hwid = kept.find("cpu_hwid"); hwid != kept.end() && hwid->is_number_integer()) {
    session.cpuHwid = hwid->get<std::int64_t>();
  }
  return session;
}

bool SessionStore::Save(const KeptSession& session, std::string& problem) const {
  nlohmann::json kept = nlohmann::json::object();
  if (!session.token.empty()) kept["token"] = session.token;
  if (session.cpuHwid) kept["cpu_hwid"] = *session.cpuHwid;
  return WritePrivateFile(path_, kept.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", problem);
}

void SessionStore::Forget() const { RemovePrivateFile(path_); }

}  // namespace quelbar
