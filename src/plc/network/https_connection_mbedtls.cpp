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
#include <optional>

#include "plc/network/https_connection.h"
#include "plc/network/https_stream_connection.h"
#include "plc/network/https_trust.h"
#include "plc/network/network.h"
#include "text/small_file.h"

namespace quelbar::net {

namespace {

using Clock = HttpsClock;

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

std::string MbedError(int code) {
  char text[160];
  mbedtls_strerror(code, text, sizeof text);
  return text;
}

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
  // Read without waiting: a pipe in the file's place is refused at once.
  std::string why;
  const std::optional<std::string> bytes = ReadSmallFile(path, 1024 * 1024, why);
  if (!bytes) {
    problem = errno == EINVAL ? "the CA file " + why : CaFileUnreadable(path);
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
        failure = ConnectWaitFailure(waiting.timedOut, waiting.deadline < deadline, where);
        return -1;
      }
      socklen_t size = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    }
  }
  if (error != 0) {
    ::close(fd);
    failure = ConnectFailure(where, std::strerror(error));
    return -1;
  }
  // Headers and body leave in one write; no need to wait for an ACK between requests.
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

class MbedTlsConnection final : public StreamHttpsConnection {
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

 private:
  // A fresh TLS session and configuration for the endpoint.
  HttpsResult Prepare(const HttpsEndpoint& endpoint, const std::string& address) override {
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
    return {};
  }

  HttpsResult Connect(const std::string& address, std::uint16_t port, Clock::time_point deadline) override {
    HttpsResult failure;
    socket_ = Socket{ConnectWithin(address, port, deadline, failure), deadline, false};
    return failure;
  }

  bool Handshake(const std::string& address, Clock::time_point deadline, HandshakeEnd& end) override {
    socket_.deadline = deadline;
    for (;;) {
      const int code = mbedtls_ssl_handshake(&ssl_);
      if (code == 0) return true;
      if (code == MBEDTLS_ERR_SSL_WANT_READ || code == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
      end.failure = StreamFailure(code, "the TLS handshake with " + address + " failed");
      end.timedOut = socket_.timedOut;
      end.notTls = code == MBEDTLS_ERR_SSL_INVALID_RECORD;
      return false;
    }
  }

  HttpsResult StreamFailure(int code, const std::string& what) const {
    if (socket_.timedOut || code == MBEDTLS_ERR_SSL_TIMEOUT) return {HttpsStatus::TimedOut, what + ": no answer in time"};
    return {HttpsStatus::TlsFailed, what + ": " + MbedError(code)};
  }

  void ReadPeer(PeerCertificate& peer) override {
    const mbedtls_x509_crt* certificate = mbedtls_ssl_get_peer_cert(&ssl_);
    if (certificate == nullptr || certificate->raw.len == 0) return;
    peer.seen = true;
    peer.leaf = Fingerprint(*certificate);
    peer.leafKey = Digest(certificate->pk_raw.p, certificate->pk_raw.len);
    char subject[512];
    if (mbedtls_x509_dn_gets(subject, sizeof subject, &certificate->subject) >= 0) peer.subject = subject;
    for (const mbedtls_x509_crt* next = certificate->next; next != nullptr && next->raw.len > 0; next = next->next) {
      peer.chain.push_back(Fingerprint(*next));
    }
  }

  // The decision on what the server presented, before any request leaves.
  TrustVerdict Judge(const TrustSettings& trust) override {
    const mbedtls_x509_crt* presented = mbedtls_ssl_get_peer_cert(&ssl_);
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

  HttpsResult Write(std::string_view bytes, Clock::time_point deadline) override {
    socket_.deadline = deadline;
    socket_.timedOut = false;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const int code = mbedtls_ssl_write(&ssl_, reinterpret_cast<const unsigned char*>(bytes.data()) + done,
                                         bytes.size() - done);
      if (code > 0) {
        done += static_cast<std::size_t>(code);
      } else if (code != MBEDTLS_ERR_SSL_WANT_READ && code != MBEDTLS_ERR_SSL_WANT_WRITE) {
        return StreamFailure(code, "sending the request failed");
      }
    }
    return {};
  }

  Received Read(char* buffer, std::size_t size, Clock::time_point deadline) override {
    socket_.deadline = deadline;
    for (;;) {
      const int code = mbedtls_ssl_read(&ssl_, reinterpret_cast<unsigned char*>(buffer), size);
      if (code > 0) return {Received::Kind::Bytes, static_cast<std::size_t>(code), {}};
      if (code == 0 || code == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || code == MBEDTLS_ERR_SSL_CONN_EOF ||
          code == MBEDTLS_ERR_NET_CONN_RESET) {
        return {Received::Kind::Ended, 0, {}};
      }
      if (code != MBEDTLS_ERR_SSL_WANT_READ && code != MBEDTLS_ERR_SSL_WANT_WRITE) {
        return {Received::Kind::Failed, 0, StreamFailure(code, "reading the answer failed")};
      }
    }
  }

  void CloseNotify(Clock::time_point deadline) override {
    socket_.deadline = deadline;
    int code;
    do {
      code = mbedtls_ssl_close_notify(&ssl_);
    } while (code == MBEDTLS_ERR_SSL_WANT_READ || code == MBEDTLS_ERR_SSL_WANT_WRITE);
  }

  void Drop() override {
    if (socket_.fd >= 0) ::close(socket_.fd);
    socket_.fd = -1;
  }

  bool IsOpen() const override { return socket_.fd >= 0; }

  mbedtls_entropy_context entropy_;
  mbedtls_ctr_drbg_context drbg_;
  bool seeded_ = false;
  mbedtls_ssl_config config_;
  mbedtls_ssl_context ssl_;
  Socket socket_;
};

}  // namespace

std::unique_ptr<HttpsConnection> MakeHttpsConnection() { return std::make_unique<MbedTlsConnection>(); }

}  // namespace quelbar::net
