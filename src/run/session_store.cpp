#include "run/session_store.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "plc/webapi/webapi_protocol.h"
#include "run/platform.h"
#include "text/small_file.h"

namespace quelbar {

namespace {

struct Fnv1a {
  std::uint64_t hash = 14695981039346656037ull;
  void Add(std::string_view bytes) {
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    hash = (hash ^ 0xFF) * 1099511628211ull;  // ends each piece: "ab","c" is not "a","bc"
  }
};

// What admitted the server: the pins in any order, and the CA file by its
// name and its content (a new CA is other trust).
std::uint64_t TrustKey(const net::TrustSettings& trust) {
  Fnv1a key;
  std::vector<std::string> pins;
  for (const net::Sha256& pin : trust.pins) pins.push_back(net::FingerprintText(pin));
  std::sort(pins.begin(), pins.end());
  for (const std::string& pin : pins) key.Add(pin);
  key.Add("ca");
  if (!trust.caFile.empty()) {
    key.Add(trust.caFile);
    std::string problem;
    const std::optional<std::string> ca = ReadSmallFile(trust.caFile, 1024 * 1024, problem);
    key.Add(ca ? *ca : "unreadable");
  }
  return key.hash;
}

// A file name from the controller's address, the port, the user and the
// trust: the address as it stands where it is plain, and hashes of the rest,
// so that no name can climb out of the folder.
std::string FileName(const std::string& host, std::uint16_t port, const std::string& user,
                     const net::TrustSettings& trust) {
  std::string name = "webapi-";
  for (const char c : host) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    name += plain ? c : '_';
  }
  std::uint64_t userHash = 14695981039346656037ull;  // FNV-1a, as the files of earlier versions name the user
  for (const unsigned char c : user) userHash = (userHash ^ c) * 1099511628211ull;
  char tail[64];
  std::snprintf(tail, sizeof tail, "-%u-%016llx-%016llx.session", static_cast<unsigned>(port),
                static_cast<unsigned long long>(userHash), static_cast<unsigned long long>(TrustKey(trust)));
  return name + tail;
}

}  // namespace

KeptSession ParseKeptSession(std::string_view text, std::string& problem) {
  KeptSession session;
  nlohmann::json kept = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!kept.is_object()) {
    if (!FirstLine(text).empty()) problem = "the kept session is no JSON object";
    return session;
  }
  if (const auto token = kept.find("token"); token != kept.end() && token->is_string()) {
    std::string& value = token->get_ref<std::string&>();
    // Checked as a fresh token is: a kept token goes back in a header line.
    if (webapi::IsTokenText(value)) {
      session.token = Secret(value);
    } else {
      problem = "the kept token is not fit for a header line";
    }
    WipeString(value);
  }
  if (const auto hwid = kept.find("cpu_hwid"); hwid != kept.end() && hwid->is_number_integer()) {
    session.cpuHwid = hwid->get<std::int64_t>();
  }
  return session;
}

Secret KeptSessionText(const KeptSession& session) {
  Secret text(64 + 6 * session.token.size());
  text.Append('{');
  if (session.cpuHwid) text.Append("\"cpu_hwid\":").Append(std::to_string(*session.cpuHwid));
  if (!session.token.empty()) {
    if (session.cpuHwid) text.Append(',');
    text.Append("\"token\":");
    AppendJsonString(text, session.token.Reveal());
  }
  text.Append("}\n");
  return text;
}

SessionStore::SessionStore(const std::string& folder, const std::string& host, std::uint16_t port,
                           const std::string& user, const net::TrustSettings& trust)
    : folderPath_(folder), name_(FileName(host, port, user, trust)) {}

bool SessionStore::Prepare(std::string& problem) { return folder_.Open(folderPath_, problem); }

KeptSession SessionStore::Load(std::string& problem) {
  problem.clear();
  const std::optional<Secret> text = folder_.Read(name_, problem);
  if (!text) return {};
  KeptSession session = ParseKeptSession(text->Reveal(), problem);
  if (!problem.empty()) {
    Forget();
    return {};
  }
  loaded_ = session.token.Clone();
  return session;
}

SessionSaved SessionStore::Save(const KeptSession& session, std::string& problem) {
  if (!folder_.Lock()) {
    problem = "another scan holds the state folder " + folderPath_;
    return SessionSaved::Failed;
  }
  // Another scan of the same sensor may have kept a session of its own
  // since this one read the file: its token stays, as its scan ends without
  // a logout.
  std::string unused;
  const std::optional<Secret> now = folder_.Read(name_, unused);
  const KeptSession current = now ? ParseKeptSession(now->Reveal(), unused) : KeptSession{};
  SessionSaved saved = SessionSaved::Kept;
  if (!current.token.empty() && current.token.Reveal() != loaded_.Reveal() &&
      current.token.Reveal() != session.token.Reveal()) {
    saved = SessionSaved::Superseded;
  } else {
    const Secret text = KeptSessionText(session);
    if (!folder_.Write(name_, text.Reveal(), problem)) saved = SessionSaved::Failed;
  }
  folder_.Unlock();
  return saved;
}

void SessionStore::Forget() const { folder_.Remove(name_); }

std::string SessionStore::Path() const { return folderPath_ + kPathSeparator + name_; }

}  // namespace quelbar
