// The Web API session kept between scans. Every login is a security event in
// the controller's diagnostic buffer, so a sensor keeps its token in a file
// of its own and logs in again only when the controller refuses the token.
// The file belongs to the controller, the port, the user and the trust that
// admitted the server (the pins, the CA file): a token is never handed to a
// server that other trust settings admitted. The CPU's hardware id, which
// its LEDs are read by, is kept beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plc/network/https_connection.h"
#include "run/private_files.h"
#include "text/secret.h"

namespace quelbar {

struct KeptSession {
  Secret token;
  std::optional<std::int64_t> cpuHwid;
};

// A session file's text: nothing kept is an empty session; a token that
// could not go back in a header line (control bytes, blanks, non-ASCII) is
// refused with the reason, and nothing of it is kept.
KeptSession ParseKeptSession(std::string_view text, std::string& problem);
// The text ParseKeptSession reads, built in a secret.
Secret KeptSessionText(const KeptSession& session);

enum class SessionSaved { Kept, Superseded, Failed };

class SessionStore {
 public:
  SessionStore(const std::string& folder, const std::string& host, std::uint16_t port, const std::string& user,
               const net::TrustSettings& trust);

  // Opens the folder, making it for the owner alone where it is missing.
  // False, with the reason, when the folder cannot be used (others may read
  // it, ...).
  bool Prepare(std::string& problem);
  // What the last scan kept; nothing kept is empty. A file that cannot be
  // used, or a token that is not fit for a header line, is refused with the
  // reason (a refused token's file is removed).
  KeptSession Load(std::string& problem);
  // Keeps the session for the next scan, unless another scan kept another
  // token since Load: that one stays (Superseded), and the caller ends its
  // own session. Failed, with the reason, when the file cannot be written.
  SessionSaved Save(const KeptSession& session, std::string& problem);
  void Forget() const;
  std::string Path() const;

 private:
  PrivateFolder folder_;
  std::string folderPath_;
  std::string name_;
  Secret loaded_;  // the token the file held at Load
};

}  // namespace quelbar
