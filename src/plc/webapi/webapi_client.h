// The Web API road's requests: one HTTPS connection per scan, each POST a
// bulk of JSON-RPC calls, every wait under the run's time left. Like the S7
// requests, they hand back outcomes and never decide what a failure means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plc/network/https_connection.h"
#include "plc/request_context.h"
#include "plc/webapi/webapi_protocol.h"

namespace quelbar::webapi {

// The most a scan reads of one answer. A controller before firmware 3.1
// takes at most 64 KiB in a request; answers (diagnostic texts, many values)
// are larger, but never near this.
inline constexpr std::size_t kMostAnswerBytes = 1024 * 1024;

// A step of the road: what it came to and how long it took.
struct WebStep {
  net::HttpsResult result;
  std::int64_t ms = 0;
  bool ok() const { return result.ok(); }
};

struct WebPosted : WebStep {
  int httpStatus = 0;
  BulkAnswer answer;  // filled when the POST went through
  // The answer is no JSON-RPC answer, or the HTTP status is not 200.
  bool Answered() const { return ok() && answer.ok(); }
};

class WebApiClient {
 public:
  WebApiClient(net::HttpsConnection& connection, RequestContext& context) : connection_(connection), context_(context) {}

  // Keeps `ms` of the run's time for a step that must follow whatever
  // happens (the logout of a session that cannot be kept).
  void Reserve(int ms) { reserveMs_ = ms; }

  // TCP and TLS, and the trust decision.
  WebStep Open(const net::HttpsEndpoint& endpoint, const net::TrustSettings& trust);
  // One POST of `calls` (with the token when not empty) to /api/jsonrpc.
  WebPosted Post(const std::vector<Call>& calls, const Secret& token);
  // The login: its body holds the password, and goes without a token.
  WebPosted PostLogin(const Secret& body);
  // The same, allowed the time kept by Reserve: the step that must follow.
  // It never reports the run's deadline; it simply times out. A connection
  // that a failure or the server ended is opened anew for it.
  WebPosted PostReserved(const std::vector<Call>& calls, const Secret& token);

  std::int64_t ConnectMs() const { return connectMs_; }
  const net::PeerCertificate& Peer() const { return connection_.Peer(); }
  void Close() { connection_.Close(); }

 private:
  WebStep OpenWithin(bool reserved);
  WebPosted PostWithin(std::string_view body, std::size_t callCount, const Secret& token, bool reserved);
  // The time a step may take; calls TimeSpent when none is left.
  std::int64_t Allowed(bool reserved);

  net::HttpsConnection& connection_;
  RequestContext& context_;
  net::HttpsEndpoint endpoint_;
  net::TrustSettings trust_;
  std::int64_t connectMs_ = 0;
  int reserveMs_ = 0;
};

// "TLS handshake failed: ...", "connection refused", ...: a step's failure
// in a few words, for failure lines.
std::string StepText(const net::HttpsResult& result);

}  // namespace quelbar::webapi
