// What both implementations of the HTTPS seam decide alike once they have
// the server's certificates: whether the pins or the CA file vouch for the
// server, and how an untrusted certificate is named. Each host's TLS library
// only reads the facts of each certificate and says whether one certificate's
// key verifies another's signature; the decision is this one function's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "plc/network/https_connection.h"

namespace quelbar::net {

// What the decision needs of one certificate.
struct CertificateFacts {
  Sha256 fingerprint{};         // SHA-256 of the whole certificate (DER)
  Sha256 keyHash{};             // SHA-256 of its subject public key info (DER)
  bool isCa = false;            // its basic constraints make it a CA
  bool forServers = true;       // no extended key usage, or one that admits server authentication
  bool weakKey = false;         // an RSA key under 2048 bits
  bool weakSignature = false;   // signed with SHA-1 or an older digest
};

// The certificates a connection is judged by. Indexes run over `presented`
// first (the leaf at 0, then whatever else the server sent, in any order) and
// then over `caFile`.
struct ChainFacts {
  std::vector<CertificateFacts> presented;
  std::vector<CertificateFacts> caFile;
  // Why the CA file could not be used (unreadable, no certificate in it);
  // empty when it could or when there is none.
  std::string caFileProblem;
  // Whether the key of certificate `issuer` verifies the signature on
  // certificate `subject`. Dates are not looked at.
  std::function<bool(std::size_t issuer, std::size_t subject)> signs;
};

struct TrustVerdict {
  bool trusted = false;
  // Untrusted: what is wrong, with the pinned and the presented fingerprints.
  // Trusted: a note the scan carries along, or empty.
  std::string text;
};

// Trusts the server when
// - the leaf's own fingerprint is pinned (whatever its key or digest: the
//   user's own decision, noted when weak), or
// - the leaf's key is pinned (spki), or the leaf chains, each signature
//   checked and each issuer a CA, to a presented certificate whose
//   fingerprint or key is pinned, or to a certificate of the CA file;
//   then no key on that way may be RSA under 2048 bits, no checked
//   signature SHA-1 or older, and a leaf vouched for by a CA must be fit for
//   a server.
// A chain that merely holds a pinned certificate is not trusted. `acceptAny`
// is not looked at here: it skips the decision.
TrustVerdict JudgeTrust(const TrustSettings& trust, const ChainFacts& chain);

// The CA file's problems, alike on both hosts: it cannot be read (errno
// says why), or nothing in it is a certificate.
std::string CaFileUnreadable(const std::string& path);
std::string CaFileHoldsNone(const std::string& path);

// The pin's text in a profile: a certificate's "AB:CD:..." or a key's "spki:AB:CD:...".
std::string KeyPinText(const Sha256& keyHash);

}  // namespace quelbar::net
