// The Web API session kept between scans. Every login is a security event in
// the controller's diagnostic buffer, so a sensor keeps its token in a file
// of its own (one per controller, port and user, for the owner alone) and
// logs in again only when the controller refuses the token. The CPU's
// hardware id, which its LEDs are read by, is kept beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quelbar {

struct KeptSession {
  std::string token;
  std::optional<std::int64_t> cpuHwid;
};

class SessionStore {
 public:
  SessionStore(const std::string& folder, const std::string& host, std::uint16_t port, const std::string& user);

  // Makes the folder for the owner alone where it is missing. False, with the
  // reason, when the folder cannot be used (others may read it, ...).
  bool Prepare(std::string& problem);
  // What the last scan kept; nothing kept, or a file that is not ours, is empty.
  KeptSession Load() const;
  bool Save(const KeptSession& session, std::string& problem) const;
  void Forget() const;
  const std::string& Path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace quelbar
