// One HTTPS connection to a controller's web server, over which a scan posts
// its JSON-RPC calls: the seam between the Web API road and the host's TLS.
// Two implementations over one common course (https_stream_connection.h):
// mbedTLS on Linux (https_connection_mbedtls.cpp) and SChannel on Windows
// (https_connection_schannel.cpp). Tests and fuzz targets use the real one
// against servers on loopback.
//
// Trust is decided before any request leaves (https_trust.h): the server's
// certificate must be pinned itself, by its key, or by a CA that verifiably
// signed it, or chain to the CA file; or the profile says explicitly that any
// certificate is accepted. Host names are never checked: controllers are
// addressed by IP and their certificates rarely name it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/secret.h"

namespace quelbar::net {

using Sha256 = std::array<std::uint8_t, 32>;

// The TCP connection and the TLS handshake each get at most this long (and
// never past the call's own time): a controller answers both in well under
// a second, and a scan learns soon which of them failed.
inline constexpr int kHttpsStepBoundMs = 3000;

// "AB:CD:...": upper-case pairs joined by colons, as openssl prints them.
std::string FingerprintText(const Sha256& fingerprint);
// 64 hex digits in either case, with or without colons between the pairs.
std::optional<Sha256> ParseFingerprint(std::string_view text);
// Where a DER certificate's subject public key info lies in it (offset and
// size, its header included), for hosts whose library does not say; nothing
// when the bytes are no certificate.
std::optional<std::pair<std::size_t, std::size_t>> PublicKeyInfoSpan(const std::uint8_t* der, std::size_t size);

struct TrustSettings {
  std::vector<Sha256> pins;     // fingerprints of the certificate or of its CA
  std::vector<Sha256> keyPins;  // SHA-256 of the public key (SPKI) of the certificate or of its CA
  std::string caFile;        // PEM or DER; empty for none
  bool acceptAny = false;    // the profile's explicit opt-out: nothing is checked
};

struct HttpsEndpoint {
  std::string host;  // an IP address or a host name
  std::uint16_t port = 443;
};

enum class HttpsStatus {
  Ok,
  ConnectFailed,  // no TCP connection (refused, unreachable, name unknown)
  TimedOut,       // the wait ran out (connect, handshake, or answer)
  TlsFailed,      // the handshake or the TLS stream failed
  Untrusted,      // the certificate matched no pin and no CA
  HttpError,      // an HTTP status other than 200 (the response is filled)
  BadAnswer,      // not HTTP/1.x, broken chunks, cut short
  Closed,         // the server closed the connection before any byte of an answer
  TooBig,         // the body exceeds the cap
};

struct HttpsResult {
  HttpsStatus status = HttpsStatus::Ok;
  std::string text;  // a short English reason for a failure; empty on success
  bool ok() const { return status == HttpsStatus::Ok; }
};

// What the server presented. Filled by the handshake, trusted or not, so that
// an untrusted certificate can be named with the line that would pin it.
struct PeerCertificate {
  bool seen = false;
  Sha256 leaf{};               // the server's own certificate
  Sha256 leafKey{};            // SHA-256 of its public key (SPKI)
  std::vector<Sha256> chain;   // the further certificates it presented, in order
  std::string subject;         // the leaf's subject, for "/Check" (may be empty)
  // Said of a trusted certificate that is weak but pinned exactly; else empty.
  std::string trustNote;
};

struct HttpResponse {
  int status = 0;
  std::string body;  // the decoded body (chunks joined)
};

class HttpsConnection {
 public:
  virtual ~HttpsConnection() = default;
  // Connects and shakes hands within timeoutMs, and decides trust.
  virtual HttpsResult Open(const HttpsEndpoint& endpoint, const TrustSettings& trust, int timeoutMs) = 0;
  // The certificate the handshake saw, trusted or not.
  virtual const PeerCertificate& Peer() const = 0;
  // POSTs `body` (JSON) to `path` with Content-Type application/json and,
  // when `token` is not empty, the header X-Auth-Token. Reads the whole
  // answer (Content-Length or chunked) within timeoutMs; a body beyond
  // maxBody bytes is TooBig and its rest is not read. The request is built
  // in a buffer wiped after sending, as the body may hold a password.
  virtual HttpsResult Post(const std::string& path, const Secret& token, std::string_view body, int timeoutMs,
                           std::size_t maxBody, HttpResponse& response) = 0;
  // Ends the connection (TLS close notify where the stream still works). Idempotent.
  virtual void Close() = 0;
};

// The host's implementation.
std::unique_ptr<HttpsConnection> MakeHttpsConnection();

}  // namespace quelbar::net
