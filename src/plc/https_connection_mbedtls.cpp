// The HTTPS seam on mbedTLS 2.28 (TLS 1.2). The socket is non-blocking and
// every wait of mbedTLS goes through our own send and receive functions, which
// poll with what is left of the call's time: no wait outlives timeoutMs.
//
// mbedTLS checks the certificate only to fill in what it found
// (MBEDTLS_SSL_VERIFY_OPTIONAL, no CA given); the decision is JudgeTrust's,
// after the handshake and before any request leaves, from what mbedTLS reads
// of each certificate and from its signature checks.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/md.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/oid.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "plc/http_answer.h"
#include "plc/https_connection.h"
#include "plc/https_trust.h"
#include "plc/network.h"
#include "text/small_file.h"

namespace quelbar::plc {

namespace {

using Clock = std::chrono::steady_clock;

// What the client offers, best first: ECDHE key exchange only (a key taken
// from the server's traffic later opens none of it), AEAD before CBC, which
// only a server without any AEAD suite gets.
const int kCipherSuites[] = {
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384,
    MBEDTLS_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384,
    0};

// How long a close notify may take of Close's own time.
constexpr int kCloseNotifyMs = 200;

std::string MbedError(int code) {
  char text[160];
  mbedtls_strerror(code, text, sizeof text);
  return text;
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

Clock::time_point DeadlineIn(int timeoutMs) { return Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)); }

// The step's own bound, within the call's deadline.
Clock::time_point StepDeadline(Clock::time_point deadline) { return std::min(deadline, DeadlineIn(kHttpsStepBoundMs)); }

// The socket as mbedTLS sees it, with the deadline of the call at hand.
struct Socket {
  int fd = -1;
  Clock::time_point deadline;
  bool timedOut = false;  // a wait ran out (rather than the stream failing)
};

// Waits for `events` until the deadline; false when it passed first.
bool WaitFor(Socket& socket, short events) {
  for (;;) {
    pollfd entry{socket.fd, events, 0};
    const int ready = ::poll(&entry, 1, RemainingMs(socket.deadline));
    if (ready > 0) return true;
    if (ready == 0) {
      socket.timedOut = true;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

int SendBio(void* context, const unsigned char* data, size_t size) {
  auto& socket = *static_cast<Socket*>(context);
  if (!WaitFor(socket, POLLOUT)) return socket.timedOut ? MBEDTLS_ERR_SSL_TIMEOUT : MBEDTLS_ERR_NET_SEND_FAILED;
  const ssize_t sent = ::send(socket.fd, data, size, MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<int>(sent);
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return MBEDTLS_ERR_SSL_WANT_WRITE;
  if (errno == EPIPE || errno == ECONNRESET) return MBEDTLS_ERR_NET_CONN_RESET;
  return MBEDTLS_ERR_NET_SEND_FAILED;
}

int ReceiveBio(void* context, unsigned char* data, size_t size) {
  auto& socket = *static_cast<Socket*>(context);
  if (!WaitFor(socket, POLLIN)) return socket.timedOut ? MBEDTLS_ERR_SSL_TIMEOUT : MBEDTLS_ERR_NET_RECV_FAILED;
  const ssize_t got = ::recv(socket.fd, data, size, 0);
  if (got >= 0) return static_cast<int>(got);
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return MBEDTLS_ERR_SSL_WANT_READ;
  if (errno == ECONNRESET) return MBEDTLS_ERR_NET_CONN_RESET;
  return MBEDTLS_ERR_NET_RECV_FAILED;
}

Sha256 Digest(const unsigned char* bytes, std::size_t size) {
  Sha256 digest{};
  mbedtls_sha256_ret(bytes, size, digest.data(), 0);
  return digest;
}

Sha256 Fingerprint(const mbedtls_x509_crt& certificate) { return Digest(certificate.raw.p, certificate.raw.len); }

CertificateFacts FactsOf(const mbedtls_x509_crt& certificate) {
  CertificateFacts facts;
  facts.fingerprint = Fingerprint(certificate);
  facts.keyHash = Digest(certificate.pk_raw.p, certificate.pk_raw.len);
  facts.isCa = (certificate.ext_types & MBEDTLS_X509_EXT_BASIC_CONSTRAINTS) != 0 && certificate.ca_istrue != 0;
  // No extended key usage at all passes, as does anyExtendedKeyUsage.
  facts.forServers = mbedtls_x509_crt_check_extended_key_usage(&certificate, MBEDTLS_OID_SERVER_AUTH,
                                                                MBEDTLS_OID_SIZE(MBEDTLS_OID_SERVER_AUTH)) == 0;
  const mbedtls_pk_type_t key = mbedtls_pk_get_type(&certificate.pk);
  facts.weakKey = (key == MBEDTLS_PK_RSA || key == MBEDTLS_PK_RSASSA_PSS) && mbedtls_pk_get_bitlen(&certificate.pk) < 2048;
  facts.weakSignature = certificate.sig_md != MBEDTLS_MD_SHA224 && certificate.sig_md != MBEDTLS_MD_SHA256 &&
                        certificate.sig_md != MBEDTLS_MD_SHA384 && certificate.sig_md != MBEDTLS_MD_SHA512;
  return facts;
}

// Whether issuer's key verifies the signature on subject: what mbedTLS's
// own chain check does for each link, without its date and name checks.
bool Signs(const mbedtls_x509_crt& issuer, const mbedtls_x509_crt& subject) {
  const mbedtls_md_info_t* digest = mbedtls_md_info_from_type(subject.sig_md);
  if (digest == nullptr) return false;
  unsigned char hash[MBEDTLS_MD_MAX_SIZE];
  if (mbedtls_md(digest, subject.tbs.p, subject.tbs.len, hash) != 0) return false;
  return mbedtls_pk_verify_ext(subject.sig_pk, subject.sig_opts, const_cast<mbedtls_pk_context*>(&issuer.pk),
                               subject.sig_md, hash, mbedtls_md_get_size(digest), subject.sig.p, subject.sig.len) == 0;
}

// The CA file's certificates, PEM or DER, read within the run's file rules;
// the problem when there are none.
bool LoadCaFile(const std::string& path, mbedtls_x509_crt& ca, std::string& problem) {
  const std::optional<std::string> bytes = ReadSmallFile(path);
  if (!bytes) {
    problem = CaFileUnreadable(path);
    return false;
  }
  const bool pem = bytes->find("-----BEGIN") != std::string::npos;
  // PEM is parsed with its terminating NUL, DER as it stands.
  mbedtls_x509_crt_parse(&ca, reinterpret_cast<const unsigned char*>(bytes->c_str()), bytes->size() + (pem ? 1 : 0));
  if (ca.raw.len == 0) {
    problem = CaFileHoldsNone(path);
    return false;
  }
  return true;
}

// The IPv4 address to connect to: a literal as it stands, a name looked up
// as for the S7 road. Empty, with the failure, when there is none.
std::string AddressOf(const std::string& host, Clock::time_point deadline, HttpsResult& failure) {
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

// A connected non-blocking TCP socket, or -1 with the failure.
int ConnectWithin(const std::string& address, std::uint16_t port, Clock::time_point deadline, HttpsResult& failure) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  const std::string where = address + ":" + std::to_string(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failure = {HttpsStatus::ConnectFailed, std::string("cannot open a socket: ") + std::strerror(errno)};
    return -1;
  }
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      Socket waiting{fd, StepDeadline(deadline), false};
      if (!WaitFor(waiting, POLLOUT)) {
        ::close(fd);
        // The step's own bound ran out before the call's time: the address does not answer.
        const bool bound = waiting.timedOut && waiting.deadline < deadline;
        failure = bound             ? HttpsResult{HttpsStatus::ConnectFailed, "no answer from " + where}
                  : waiting.timedOut ? HttpsResult{HttpsStatus::TimedOut, "no TCP connection to " + where + " in time"}
                                     : HttpsResult{HttpsStatus::ConnectFailed, "cannot connect to " + where};
        return -1;
      }
      socklen_t size = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    }
  }
  if (error != 0) {
    ::close(fd);
    failure = {HttpsStatus::ConnectFailed, "cannot connect to " + where + ": " + std::strerror(error)};
    return -1;
  }
  // Headers and body leave in one write; no need to wait for an ACK between requests.
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

class MbedTlsConnection final : public HttpsConnection {
 public:
  MbedTlsConnection() {
    mbedtls_entropy_init(&entropy_);
    mbedtls_ctr_drbg_init(&drbg_);
    mbedtls_ssl_config_init(&config_);
    mbedtls_ssl_init(&ssl_);
  }
  ~MbedTlsConnection() override {
    Close();
    mbedtls_ssl_free(&ssl_);
    mbedtls_ssl_config_free(&config_);
    mbedtls_ctr_drbg_free(&drbg_);
    mbedtls_entropy_free(&entropy_);
  }
  MbedTlsConnection(const MbedTlsConnection&) = delete;
  MbedTlsConnection& operator=(const MbedTlsConnection&) = delete;

  HttpsResult Open(const HttpsEndpoint& endpoint, const TrustSettings& trust, int timeoutMs) override {
    Close();
    peer_ = PeerCertificate{};
    hostHeader_ = endpoint.port == 443 ? endpoint.host : endpoint.host + ":" + std::to_string(endpoint.port);
    socket_ = Socket{-1, DeadlineIn(timeoutMs), false};
    HttpsResult failure;
    const std::string address = AddressOf(endpoint.host, socket_.deadline, failure);
    if (address.empty()) return failure;
    if (HttpsResult prepared = Prepare(endpoint, address); !prepared.ok()) return prepared;
    const Clock::time_point deadline = socket_.deadline;
    socket_.fd = ConnectWithin(address, endpoint.port, deadline, failure);
    if (socket_.fd < 0) return failure;
    socket_.deadline = StepDeadline(deadline);
    for (;;) {
      const int code = mbedtls_ssl_handshake(&ssl_);
      if (code == 0) break;
      if (code == MBEDTLS_ERR_SSL_WANT_READ || code == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
      const std::string where = address + ":" + std::to_string(endpoint.port);
      HttpsResult result = StreamFailure(code, "the TLS handshake with " + address + " failed");
      if (socket_.timedOut && socket_.deadline < deadline) {
        result = {HttpsStatus::TlsFailed, "not HTTPS: no TLS handshake from " + where + " within " +
                                              std::to_string(kHttpsStepBoundMs / 1000) + " s"};
      } else if (code == MBEDTLS_ERR_SSL_INVALID_RECORD) {
        result = {HttpsStatus::TlsFailed, "not HTTPS: " + where + " answered with bytes that are no TLS"};
      }
      ReadPeer();
      Drop();
      return result;
    }
    ReadPeer();
    const TrustVerdict verdict = Judge(trust);
    if (!verdict.trusted) {
      Close();
      return {HttpsStatus::Untrusted, verdict.text};
    }
    peer_.trustNote = verdict.text;
    return {};
  }

  const PeerCertificate& Peer() const override { return peer_; }

  HttpsResult Post(const std::string& path, const std::string& token, const std::string& body, int timeoutMs,
                   std::size_t maxBody, HttpResponse& response) override {
    response = HttpResponse{};
    if (socket_.fd < 0) return {HttpsStatus::ConnectFailed, "the connection is not open"};
    socket_.deadline = DeadlineIn(timeoutMs);
    socket_.timedOut = false;
    if (HttpsResult sent = Send(path, token, body); !sent.ok()) {
      Drop();
      return sent;
    }
    HttpAnswer answer(maxBody);
    unsigned char buffer[16 * 1024];
    while (answer.state() == HttpAnswer::State::NeedMore) {
      const int code = mbedtls_ssl_read(&ssl_, buffer, sizeof buffer);
      if (code > 0) {
        answer.Feed(std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(code)));
      } else if (code == 0 || code == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || code == MBEDTLS_ERR_SSL_CONN_EOF ||
                 code == MBEDTLS_ERR_NET_CONN_RESET) {
        answer.FeedEnd();
        ended_ = true;
      } else if (code != MBEDTLS_ERR_SSL_WANT_READ && code != MBEDTLS_ERR_SSL_WANT_WRITE) {
        const HttpsResult failure = StreamFailure(code, "reading the answer failed");
        Drop();
        return failure;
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

  void Close() override {
    if (socket_.fd < 0) return;
    if (!ended_) {
      socket_.deadline = DeadlineIn(kCloseNotifyMs);
      int code;
      do {
        code = mbedtls_ssl_close_notify(&ssl_);
      } while (code == MBEDTLS_ERR_SSL_WANT_READ || code == MBEDTLS_ERR_SSL_WANT_WRITE);
    }
    Drop();
  }

 private:
  // A fresh TLS session and configuration for the endpoint.
  HttpsResult Prepare(const HttpsEndpoint& endpoint, const std::string& address) {
    mbedtls_ssl_free(&ssl_);
    mbedtls_ssl_init(&ssl_);
    mbedtls_ssl_config_free(&config_);
    mbedtls_ssl_config_init(&config_);
    int code = 0;
    if (!seeded_) {
      static const char kPersonal[] = "quelbar https";
      code = mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_,
                                   reinterpret_cast<const unsigned char*>(kPersonal), sizeof kPersonal - 1);
      seeded_ = code == 0;
    }
    if (code == 0) {
      code = mbedtls_ssl_config_defaults(&config_, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                         MBEDTLS_SSL_PRESET_DEFAULT);
    }
    if (code == 0) {
      mbedtls_ssl_conf_authmode(&config_, MBEDTLS_SSL_VERIFY_OPTIONAL);
      mbedtls_ssl_conf_rng(&config_, mbedtls_ctr_drbg_random, &drbg_);
      mbedtls_ssl_conf_min_version(&config_, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
      mbedtls_ssl_conf_ciphersuites(&config_, kCipherSuites);
      code = mbedtls_ssl_setup(&ssl_, &config_);
    }
    // A name goes out for servers with several sites (SNI); an address must not.
    if (code == 0 && address != endpoint.host) code = mbedtls_ssl_set_hostname(&ssl_, endpoint.host.c_str());
    if (code != 0) return {HttpsStatus::TlsFailed, "cannot prepare TLS: " + MbedError(code)};
    mbedtls_ssl_set_bio(&ssl_, &socket_, SendBio, ReceiveBio, nullptr);
    ended_ = false;
    return {};
  }

  HttpsResult StreamFailure(int code, const std::string& what) const {
    if (socket_.timedOut || code == MBEDTLS_ERR_SSL_TIMEOUT) return {HttpsStatus::TimedOut, what + ": no answer in time"};
    return {HttpsStatus::TlsFailed, what + ": " + MbedError(code)};
  }

  void ReadPeer() {
    const mbedtls_x509_crt* certificate = mbedtls_ssl_get_peer_cert(&ssl_);
    if (certificate == nullptr || certificate->raw.len == 0) return;
    peer_.seen = true;
    peer_.leaf = Fingerprint(*certificate);
    peer_.leafKey = Digest(certificate->pk_raw.p, certificate->pk_raw.len);
    char subject[512];
    if (mbedtls_x509_dn_gets(subject, sizeof subject, &certificate->subject) >= 0) peer_.subject = subject;
    for (const mbedtls_x509_crt* next = certificate->next; next != nullptr && next->raw.len > 0; next = next->next) {
      peer_.chain.push_back(Fingerprint(*next));
    }
  }

  // The decision on what the server presented, before any request leaves.
  TrustVerdict Judge(const TrustSettings& trust) {
    const mbedtls_x509_crt* presented = mbedtls_ssl_get_peer_cert(&ssl_);
    if (trust.acceptAny) return {true, ""};
    std::vector<const mbedtls_x509_crt*> all;
    ChainFacts chain;
    for (const mbedtls_x509_crt* next = presented; next != nullptr && next->raw.len > 0; next = next->next) {
      all.push_back(next);
      chain.presented.push_back(FactsOf(*next));
    }
    mbedtls_x509_crt ca;
    mbedtls_x509_crt_init(&ca);
    if (!trust.caFile.empty() && LoadCaFile(trust.caFile, ca, chain.caFileProblem)) {
      for (const mbedtls_x509_crt* next = &ca; next != nullptr && next->raw.len > 0; next = next->next) {
        all.push_back(next);
        chain.caFile.push_back(FactsOf(*next));
      }
    }
    chain.signs = [&all](std::size_t issuer, std::size_t subject) { return Signs(*all[issuer], *all[subject]); };
    const TrustVerdict verdict = JudgeTrust(trust, chain);
    mbedtls_x509_crt_free(&ca);
    return verdict;
  }

  HttpsResult Send(const std::string& path, const std::string& token, const std::string& body) {
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: " + hostHeader_ +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n";
    static const char kTokenHeader[] = "X-Auth-Token: ";
    static const char kEnd[] = "Connection: keep-alive\r\n\r\n";
    // One buffer from the start: no copy of the token is left behind by a reallocation.
    std::string request;
    request.reserve(head.size() + sizeof kTokenHeader + token.size() + 2 + sizeof kEnd + body.size());
    request += head;
    if (!token.empty()) request.append(kTokenHeader).append(token).append("\r\n");
    request += kEnd;
    request += body;
    HttpsResult result;
    std::size_t done = 0;
    while (done < request.size()) {
      const int code = mbedtls_ssl_write(&ssl_, reinterpret_cast<const unsigned char*>(request.data()) + done,
                                         request.size() - done);
      if (code > 0) {
        done += static_cast<std::size_t>(code);
      } else if (code != MBEDTLS_ERR_SSL_WANT_READ && code != MBEDTLS_ERR_SSL_WANT_WRITE) {
        result = StreamFailure(code, "sending the request failed");
        break;
      }
    }
    // The token is kept no longer than the call.
    mbedtls_platform_zeroize(request.data(), request.size());
    return result;
  }

  // Ends the connection without a word.
  void Drop() {
    if (socket_.fd >= 0) ::close(socket_.fd);
    socket_.fd = -1;
  }

  mbedtls_entropy_context entropy_;
  mbedtls_ctr_drbg_context drbg_;
  bool seeded_ = false;
  mbedtls_ssl_config config_;
  mbedtls_ssl_context ssl_;
  Socket socket_;
  bool ended_ = false;  // the server closed its side
  std::string hostHeader_;
  PeerCertificate peer_;
};

}  // namespace

std::unique_ptr<HttpsConnection> MakeHttpsConnection() { return std::make_unique<MbedTlsConnection>(); }

}  // namespace quelbar::plc
