#include "plc/network/https_stream_connection.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <algorithm>

#include "plc/network/http_answer.h"
#include "plc/network/network.h"

namespace quelbar::net {

namespace {

// How long a close notify may take of Close's own time.
constexpr int kCloseNotifyMs = 200;

// The IPv4 address to connect to: a literal as it stands, a name looked up
// as for the S7 road. Empty, with the failure, when there is none.
std::string AddressOf(const std::string& host, HttpsClock::time_point deadline, HttpsResult& failure) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1) return host;
  if (!IsHostName(host)) {
    failure = {HttpsStatus::ConnectFailed, "not an IPv4 address or host name: " + host};
    return {};
  }
  const HostLookup lookup = LookUpHost(host, std::min(RemainingMs(deadline), kLookupBoundMs));
  if (lookup.found) return lookup.address;
  // The lookup's own bound is shorter than the run's time: only a lookup cut
  // by the time left is a timeout of the call.
  if (lookup.timedOut && RemainingMs(deadline) <= 0) {
    failure = {HttpsStatus::TimedOut, "the lookup of " + host + " took too long"};
  } else if (lookup.timedOut) {
    failure = {HttpsStatus::ConnectFailed, "the lookup of " + host + " took too long"};
  } else {
    failure = {HttpsStatus::ConnectFailed, "cannot look up " + host + ": " + lookup.reason};
  }
  return {};
}

// Wipes the buffer an answer was read into when the read ends: an answer
// may hold a fresh token.
struct Wiper {
  char* bytes;
  std::size_t size;
  ~Wiper() { WipeBytes(bytes, size); }
};

}  // namespace

int RemainingMs(HttpsClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HttpsClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

HttpsClock::time_point DeadlineIn(int timeoutMs) {
  return HttpsClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

HttpsClock::time_point StepDeadline(HttpsClock::time_point deadline) {
  return std::min(deadline, DeadlineIn(kHttpsStepBoundMs));
}

HttpsResult ConnectWaitFailure(bool timedOut, bool byStepBound, const std::string& where) {
  if (timedOut && byStepBound) return {HttpsStatus::ConnectFailed, "no answer from " + where};
  if (timedOut) return {HttpsStatus::TimedOut, "no TCP connection to " + where + " in time"};
  return {HttpsStatus::ConnectFailed, "cannot connect to " + where};
}

HttpsResult ConnectFailure(const std::string& where, const std::string& reason) {
  return {HttpsStatus::ConnectFailed, "cannot connect to " + where + ": " + reason};
}

HttpsResult StreamHttpsConnection::Open(const HttpsEndpoint& endpoint, const TrustSettings& trust, int timeoutMs) {
  Close();
  peer_ = PeerCertificate{};
  hostHeader_ = endpoint.port == 443 ? endpoint.host : endpoint.host + ":" + std::to_string(endpoint.port);
  ended_ = false;
  const HttpsClock::time_point deadline = DeadlineIn(timeoutMs);
  HttpsResult failure;
  const std::string address = AddressOf(endpoint.host, deadline, failure);
  if (address.empty()) return failure;
  if (HttpsResult prepared = Prepare(endpoint, address); !prepared.ok()) return prepared;
  if (HttpsResult connected = Connect(address, endpoint.port, deadline); !connected.ok()) return connected;
  const HttpsClock::time_point step = StepDeadline(deadline);
  HandshakeEnd end;
  if (!Handshake(address, step, end)) {
    const std::string where = address + ":" + std::to_string(endpoint.port);
    HttpsResult result = end.failure;
    if (end.timedOut && step < deadline) {
      result = {HttpsStatus::TlsFailed, "not HTTPS: no TLS handshake from " + where + " within " +
                                            std::to_string(kHttpsStepBoundMs / 1000) + " s"};
    } else if (end.notTls) {
      result = {HttpsStatus::TlsFailed, "not HTTPS: " + where + " answered with bytes that are no TLS"};
    }
    ReadPeer(peer_);
    Drop();
    return result;
  }
  ReadPeer(peer_);
  // Nothing of a request has left yet: an untrusted server gets the goodbye only.
  const TrustVerdict verdict = trust.acceptAny ? TrustVerdict{true, ""} : Judge(trust);
  if (!verdict.trusted) {
    Close();
    return {HttpsStatus::Untrusted, verdict.text};
  }
  peer_.trustNote = verdict.text;
  return {};
}

HttpsResult StreamHttpsConnection::Post(const std::string& path, const Secret& token, std::string_view body,
                                        int timeoutMs, std::size_t maxBody, HttpResponse& response) {
  response = HttpResponse{};
  // Only the connection Open judged carries a request: none is made anew here.
  if (!IsOpen()) return {HttpsStatus::ConnectFailed, "the connection is not open"};
  const HttpsClock::time_point deadline = DeadlineIn(timeoutMs);
  if (HttpsResult sent = Send(path, token, body, deadline); !sent.ok()) {
    Drop();
    return sent;
  }
  HttpAnswer answer(maxBody);
  char buffer[16 * 1024];
  const Wiper wiper{buffer, sizeof buffer};
  while (answer.state() == HttpAnswer::State::NeedMore) {
    const Received got = Read(buffer, sizeof buffer, deadline);
    if (got.kind == Received::Kind::Bytes) {
      answer.Feed(std::string_view(buffer, got.size));
    } else if (got.kind == Received::Kind::Ended) {
      answer.FeedEnd();
      ended_ = true;
    } else {
      Drop();
      return got.failure;
    }
  }
  if (answer.state() == HttpAnswer::State::Failed) {
    Drop();  // what is left of the answer is not read
    return answer.problem();
  }
  if (ended_) Close();  // the server has closed its side
  response.status = answer.status();
  response.body = answer.body();
  if (response.status != 200) {
    std::string text = "the server answered HTTP " + std::to_string(response.status);
    if (!answer.reason().empty()) text += " " + answer.reason();
    return {HttpsStatus::HttpError, text};
  }
  return {};
}

void StreamHttpsConnection::Close() {
  if (!IsOpen()) return;
  if (!ended_) CloseNotify(DeadlineIn(kCloseNotifyMs));
  Drop();
}

HttpsResult StreamHttpsConnection::Send(const std::string& path, const Secret& token, std::string_view body,
                                        HttpsClock::time_point deadline) {
  const std::string head = "POST " + path + " HTTP/1.1\r\nHost: " + hostHeader_ +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n";
  static const char kTokenHeader[] = "X-Auth-Token: ";
  static const char kEnd[] = "Connection: keep-alive\r\n\r\n";
  // One buffer from the start, wiped when the call ends: no copy of the
  // token or the password is left behind.
  Secret request(head.size() + sizeof kTokenHeader + token.size() + 2 + sizeof kEnd + body.size());
  request.Append(head);
  if (!token.empty()) request.Append(kTokenHeader).Append(token.Reveal()).Append("\r\n");
  request.Append(kEnd).Append(body);
  return Write(request.Reveal(), deadline);
}

}  // namespace quelbar::net
