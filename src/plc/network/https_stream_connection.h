// What both hosts' HTTPS connections do alike over their own socket and TLS
// library: the order of the steps (look up, connect, shake hands, judge
// trust, and only then write a request), the bounds of each step, the words
// of each failure, the request's bytes and the reading of the answer. A host
// supplies the steps themselves: mbedTLS over a POSIX socket on Linux,
// SChannel over Winsock on Windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "plc/network/https_connection.h"
#include "plc/network/https_trust.h"

namespace quelbar::net {

using HttpsClock = std::chrono::steady_clock;

// Milliseconds left until the deadline, 0 once it passed.
int RemainingMs(HttpsClock::time_point deadline);
HttpsClock::time_point DeadlineIn(int timeoutMs);
// A step's own bound (kHttpsStepBoundMs), within the call's deadline.
HttpsClock::time_point StepDeadline(HttpsClock::time_point deadline);

// The TCP connection's failure once its wait ended without one: the step's
// own bound ran out (the address does not answer), the call's time ran out,
// or the wait itself failed.
HttpsResult ConnectWaitFailure(bool timedOut, bool byStepBound, const std::string& where);
// The TCP connection's failure with the system's words for it.
HttpsResult ConnectFailure(const std::string& where, const std::string& reason);

class StreamHttpsConnection : public HttpsConnection {
 public:
  HttpsResult Open(const HttpsEndpoint& endpoint, const TrustSettings& trust, int timeoutMs) final;
  const PeerCertificate& Peer() const final { return peer_; }
  HttpsResult Post(const std::string& path, const Secret& token, std::string_view body, int timeoutMs,
                   std::size_t maxBody, HttpResponse& response) final;
  void Close() final;

 protected:
  // How a handshake that did not complete ended.
  struct HandshakeEnd {
    HttpsResult failure;
    bool timedOut = false;  // a wait ran out (rather than the peer failing it)
    bool notTls = false;    // the peer's bytes are no TLS record
  };
  // What one read of the stream gave.
  struct Received {
    enum class Kind { Bytes, Ended, Failed } kind = Kind::Failed;
    std::size_t size = 0;
    HttpsResult failure;  // when Failed
  };

  // A fresh TLS session for the endpoint; the failure when none can be had.
  virtual HttpsResult Prepare(const HttpsEndpoint& endpoint, const std::string& address) = 0;
  // A TCP connection to address:port, failed with ConnectWaitFailure or
  // ConnectFailure.
  virtual HttpsResult Connect(const std::string& address, std::uint16_t port, HttpsClock::time_point deadline) = 0;
  // The TLS handshake until the deadline; true when it completed.
  virtual bool Handshake(const std::string& address, HttpsClock::time_point deadline, HandshakeEnd& end) = 0;
  // What the server presented, as far as the handshake got.
  virtual void ReadPeer(PeerCertificate& peer) = 0;
  // The decision on what the server presented (never with acceptAny).
  virtual TrustVerdict Judge(const TrustSettings& trust) = 0;
  // Writes all of `bytes` into the TLS stream until the deadline.
  virtual HttpsResult Write(std::string_view bytes, HttpsClock::time_point deadline) = 0;
  // Reads what the TLS stream has (waiting for it until the deadline).
  virtual Received Read(char* buffer, std::size_t size, HttpsClock::time_point deadline) = 0;
  // Says goodbye to the server (TLS close notify) until the deadline.
  virtual void CloseNotify(HttpsClock::time_point deadline) = 0;
  // Ends the connection without a word.
  virtual void Drop() = 0;
  virtual bool IsOpen() const = 0;

 private:
  HttpsResult Send(const std::string& path, const Secret& token, std::string_view body,
                   HttpsClock::time_point deadline);

  std::string hostHeader_;
  PeerCertificate peer_;
  bool ended_ = false;  // the server closed its side
};

}  // namespace quelbar::net
