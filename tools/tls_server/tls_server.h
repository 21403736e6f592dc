// A TLS server on loopback for the simulated controller's Web API and for the
// tests' misbehaving web servers, on mbedTLS. Certificates are made at run
// time: nothing secret or dated is kept in the repository.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelbar::tls {

struct Certificate {
  std::string certPem;
  std::string keyPem;
  std::string fingerprint;  // SHA-256 of the DER certificate, "AB:CD:..." (openssl's form)
  std::string keyFingerprint;  // SHA-256 of its public key (DER subject public key info), the same form
  // The only cipher suites (mbedTLS's numbers) a listener with this
  // certificate accepts; empty: mbedTLS's defaults.
  std::vector<int> serverSuites;
};

// How a certificate for the tests' hostile servers differs from the usual.
struct CertificateOptions {
  int rsaBits = 0;            // 0: an EC P-256 key; else an RSA key of this many bits
  bool sha1 = false;          // signed with SHA-1 instead of SHA-256
  std::string extendedUsage;  // "": none; "serverAuth", "clientAuth" or "codeSigning"
  bool isCa = false;          // a CA itself (an intermediate, when signed by another)
  std::string keyPem;         // a key to certify anew (a renewed certificate); empty: a new key
};

// A self-signed certificate (EC P-256) for `commonName`, valid from a day ago
// for ten years.
Certificate MakeSelfSigned(const std::string& commonName);
// A CA certificate, and a server certificate that the CA signed.
Certificate MakeCa(const std::string& commonName);
Certificate MakeSignedBy(const Certificate& ca, const std::string& commonName);
Certificate MakeSelfSigned(const std::string& commonName, const CertificateOptions& options);
Certificate MakeSignedBy(const Certificate& ca, const std::string& commonName, const CertificateOptions& options);

struct HttpRequest {
  std::string method;  // "POST"
  std::string path;    // "/api/jsonrpc"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// One accepted, handshaken TLS connection.
class TlsStream {
 public:
  virtual ~TlsStream() = default;
  // Reads one HTTP/1.1 request (headers and a Content-Length body) within
  // timeoutMs; nothing when the peer closed, timed out or sent garbage.
  virtual std::optional<HttpRequest> ReadRequest(int timeoutMs) = 0;
  // Writes bytes as they stand (a whole response, or a piece of one).
  virtual bool Write(const std::string& bytes) = 0;
  // Close notify and close.
  virtual void Close() = 0;
  // Every byte the client sent after the handshake, as it came.
  virtual std::string Received() const = 0;
};

class TlsListener {
 public:
  virtual ~TlsListener() = default;
  // The port it listens on (given, or chosen by the system when 0).
  virtual std::uint16_t Port() const = 0;
  // Waits up to timeoutMs for a client whose handshake is done. Clients are
  // accepted, from the first call on, by a thread of the listener, and each
  // shakes hands on a thread of its own within its own time; a client whose
  // handshake fails is never handed out. Nothing on timeout.
  virtual std::unique_ptr<TlsStream> Accept(int timeoutMs) = 0;
  // The raw TCP side, for servers that misbehave before TLS: accepts a client
  // and hands back its socket descriptor (the caller closes it), or -1. Not
  // for a listener whose Accept was called.
  virtual int AcceptRaw(int timeoutMs) = 0;
  // Presents this certificate instead to the clients accepted from now on:
  // another server taking over the address.
  virtual void Present(const Certificate& certificate) = 0;
};

// Listens on address:port (port 0: any free port). Nothing, with a reason in
// `problem`, when it cannot.
std::unique_ptr<TlsListener> Listen(const std::string& address, std::uint16_t port, const Certificate& certificate,
                                    std::string& problem);

// A complete HTTP/1.1 response: status line, Content-Type application/json,
// the body chunked (in pieces of `chunkBytes`) or with Content-Length.
std::string HttpResponseBytes(int status, const std::string& body, bool chunked, std::size_t chunkBytes = 4096);

}  // namespace quelbar::tls
