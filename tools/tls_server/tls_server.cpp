// The loopback TLS server on mbedTLS 2.28. Each accepted stream gets its own
// TLS configuration, random generator and parsed copies of the certificate
// and key, so that streams may run on threads of their own: mbedTLS caches
// tables in a parsed EC key while it signs.
#include "tls_server/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/sha256.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quelbar::tls {
namespace {

using Clock = std::chrono::steady_clock;

// The head limit is tested before each further read while no blank line has been found. The body
// limit of 16777216 bytes is compared with Content-Length before any of the missing body is waited
// for.
constexpr std::size_t kMaxRequestHead = 64 * 1024;
constexpr std::size_t kMaxRequestBody = 16 * 1024 * 1024;
// Bounds one whole Write call, however many TLS records it takes, because the deadline is set once
// before the loop.
constexpr int kWriteTimeoutMs = 10000;
// Each client's time for its handshake, from its accept on.
constexpr int kHandshakeMs = 10000;
// Kept short because Close also runs in the destructor: a peer that has stopped reading delays the
// release of the stream by about half a second at most.
constexpr int kCloseNotifyMs = 500;

std::string MbedError(int code) {
  char text[200];
  mbedtls_strerror(code, text, sizeof text);
  return text;
}

// A CTR_DRBG generator seeded from the platform's entropy. The seeded generator keeps a pointer to
// entropy_ for later reseeding, so an object must stay at its address and cannot be copied, and
// one object must not be shared between threads without a lock.
class Random {
 public:
  Random() {
    mbedtls_entropy_init(&entropy_);
    mbedtls_ctr_drbg_init(&drbg_);
    static const char kPersonal[] = "quelbar tls_server";
    // The personalization string is passed without its terminating null. It only separates this
    // generator from others; the unpredictability comes from the entropy source.
    if (mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_,
                              reinterpret_cast<const unsigned char*>(kPersonal), sizeof kPersonal - 1) != 0) {
      throw std::runtime_error("tls_server: cannot seed the random generator");
    }
  }
  ~Random() {
    // The generator goes first, since it refers to the entropy context.
    mbedtls_ctr_drbg_free(&drbg_);
    mbedtls_entropy_free(&entropy_);
  }
  Random(const Random&) = delete;
  Random& operator=(const Random&) = delete;
  mbedtls_ctr_drbg_context* drbg() { return &drbg_; }

 private:
  mbedtls_entropy_context entropy_;
  mbedtls_ctr_drbg_context drbg_;
};

// Owns an mbedTLS key context, so that it is freed on an exception as well. A copy would free the
// same key material twice, hence the deleted copies.
struct Key {
  Key() { mbedtls_pk_init(&pk); }
  ~Key() { mbedtls_pk_free(&pk); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  mbedtls_pk_context pk;
};

// Owns a parsed certificate list. crt is the head of a linked list, so after parsing a PEM with
// several certificates it holds the first one and the rest hang from it.
struct Chain {
  Chain() { mbedtls_x509_crt_init(&crt); }
  ~Chain() { mbedtls_x509_crt_free(&crt); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  mbedtls_x509_crt crt;
};

// Turns a nonzero mbedTLS result into an exception whose text names the step. It suits calls where
// 0 is the sole success; functions that return a length or a count on success need a test of their
// own, as with mbedtls_x509_dn_gets in MakeSignedBy.
void Check(int code, const char* what) {
  if (code != 0) throw std::runtime_error(std::string("tls_server: ") + what + ": " + MbedError(code));
}

void ParseCertificates(const std::string& pem, Chain& chain) {
  // For PEM input mbedTLS wants the terminating null counted in the length, hence the + 1. When
  // just some certificates of the text can be parsed it returns their number of failures as a
  // positive value, which Check rejects too.
  Check(mbedtls_x509_crt_parse(&chain.crt, reinterpret_cast<const unsigned char*>(pem.c_str()), pem.size() + 1),
        "reading a certificate");
}

void ParseKey(const std::string& pem, Key& key) {
  // The null password means that an encrypted key is refused with an exception.
  Check(mbedtls_pk_parse_key(&key.pk, reinterpret_cast<const unsigned char*>(pem.c_str()), pem.size() + 1, nullptr, 0),
        "reading a key");
}

// Fills an empty key from the first source that applies: a given PEM, then RSA of the requested
// size, then a new P-256 key. A given PEM therefore wins even when rsaBits is set.
void MakeKey(Random& random, Key& key, const CertificateOptions& options) {
  if (!options.keyPem.empty()) {
    ParseKey(options.keyPem, key);
    return;
  }
  if (options.rsaBits > 0) {
    // The setup allocates the RSA context that mbedtls_pk_rsa hands out on the next line, so it
    // must come first. The EC branch below depends on the same order.
    Check(mbedtls_pk_setup(&key.pk, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA)), "preparing a key");
    Check(mbedtls_rsa_gen_key(mbedtls_pk_rsa(key.pk), mbedtls_ctr_drbg_random, random.drbg(),
                              static_cast<unsigned>(options.rsaBits), 65537),
          "making a key");
    return;
  }
  Check(mbedtls_pk_setup(&key.pk, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)), "preparing a key");
  Check(mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key.pk), mbedtls_ctr_drbg_random, random.drbg()),
        "making a key");
}

// The extension's value for one extended key usage: SEQUENCE { OID }.
std::string ExtendedUsageValue(const std::string& usage) {
  // The OID macros are string literals of raw bytes, so the length is given explicitly. An unknown
  // usage throws, and WriteCertificate then frees its writer and passes the exception on.
  const std::string oid = usage == "serverAuth"  ? std::string(MBEDTLS_OID_SERVER_AUTH, MBEDTLS_OID_SIZE(MBEDTLS_OID_SERVER_AUTH))
                          : usage == "clientAuth" ? std::string(MBEDTLS_OID_CLIENT_AUTH, MBEDTLS_OID_SIZE(MBEDTLS_OID_CLIENT_AUTH))
                          : usage == "codeSigning"
                              ? std::string(MBEDTLS_OID_CODE_SIGNING, MBEDTLS_OID_SIZE(MBEDTLS_OID_CODE_SIGNING))
                              : throw std::runtime_error("tls_server: no such extended key usage: " + usage);
  // DER as tag, length, content. The OID of serverAuth has 8 bytes, so the element is 06 08 and
  // those 8, and the result is 30 0A followed by these 10 bytes. A single length byte is enough
  // for contents below 128 bytes.
  const std::string element = std::string("\x06") + static_cast<char>(oid.size()) + oid;
  return std::string("\x30") + static_cast<char>(element.size()) + element;
}

// Writes the private key as PEM. mbedTLS ends the text with a null inside the buffer, which is why
// it can be read back as a C string; a key that does not fit in 4096 bytes throws.
std::string KeyPem(Key& key) {
  std::vector<unsigned char> buffer(4096);
  Check(mbedtls_pk_write_key_pem(&key.pk, buffer.data(), buffer.size()), "writing a key");
  return reinterpret_cast<const char*>(buffer.data());
}

// SHA-256 of DER bytes (a certificate, a public key), in openssl's form.
std::string Fingerprint(const mbedtls_x509_buf& der) {
  unsigned char digest[32];
  Check(mbedtls_sha256_ret(der.p, der.len, digest, 0), "hashing a certificate");
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Each byte gives two uppercase digits with a colon between bytes: 0x3F, 0xA0 becomes "3F:A0".
  // The 32 bytes of the digest make 95 characters.
  for (unsigned char byte : digest) {
    if (!text.empty()) text += ':';
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

// "YYYYMMDDhhmmss" in UTC, as mbedtls_x509write_crt_set_validity takes it.
std::string ValidityTime(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  // Fourteen digits and the terminating null take 15 of the 16 bytes. For a year beyond 9999
  // strftime would not fit its result.
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
  return text;
}

// Escapes what the name syntax of mbedTLS reads specially.
std::string DistinguishedName(const std::string& commonName) {
  std::string name = "CN=";
  for (char c : commonName) {
    // The commas and equals signs of a plain name would otherwise start a new attribute: "a,b" has
    // to become "CN=a\,b" to stay one common name.
    if (c == ',' || c == '=' || c == '\\' || c == '+' || c == '"' || c == '<' || c == '>' || c == ';') name += '\\';
    name += c;
  }
  return name;
}

// Writes a certificate for subjectKey, signed by issuerKey under issuerName.
std::string WriteCertificate(Random& random, Key& subjectKey, const std::string& subjectName, Key& issuerKey,
                             const std::string& issuerName, const CertificateOptions& options) {
  const bool isCa = options.isCa;
  mbedtls_x509write_cert writer;
  mbedtls_x509write_crt_init(&writer);
  mbedtls_mpi serial;
  mbedtls_mpi_init(&serial);
  std::string pem;
  // The writer and the serial are C structures without destructors, so every failing step leads
  // through the catch block, which frees both before the exception goes on. Both were initialised
  // above, so freeing them is valid at whatever step the failure came.
  try {
    mbedtls_x509write_crt_set_version(&writer, MBEDTLS_X509_CRT_VERSION_3);
    mbedtls_x509write_crt_set_md_alg(&writer, options.sha1 ? MBEDTLS_MD_SHA1 : MBEDTLS_MD_SHA256);
    // Only pointers to the keys are stored, so both keys must outlive the writer. They must also
    // be set before the key identifiers below, which are hashes of these public keys.
    mbedtls_x509write_crt_set_subject_key(&writer, &subjectKey.pk);
    mbedtls_x509write_crt_set_issuer_key(&writer, &issuerKey.pk);
    Check(mbedtls_x509write_crt_set_subject_name(&writer, subjectName.c_str()), "naming the subject");
    Check(mbedtls_x509write_crt_set_issuer_name(&writer, issuerName.c_str()), "naming the issuer");
    unsigned char serialBytes[16];
    Check(mbedtls_ctr_drbg_random(random.drbg(), serialBytes, sizeof serialBytes), "drawing a serial number");
    // A set top bit would make the DER integer negative, and a zero first byte would shorten it. A
    // first byte of 0x80 becomes 0x00 here and 0x01 on the next line, so the serial keeps its 16
    // bytes.
    serialBytes[0] &= 0x7F;  // positive
    serialBytes[0] |= 0x01;  // and of full length
    Check(mbedtls_mpi_read_binary(&serial, serialBytes, sizeof serialBytes), "reading a serial number");
    Check(mbedtls_x509write_crt_set_serial(&writer, &serial), "setting the serial number");
    const std::time_t now = std::time(nullptr);
    const std::time_t day = 24 * 60 * 60;
    // Starting a day in the past lets a client whose clock is somewhat behind accept the
    // certificate at once. The end lies 3652 days ahead, about ten years.
    Check(mbedtls_x509write_crt_set_validity(&writer, ValidityTime(now - day).c_str(),
                                             ValidityTime(now + 3652 * day).c_str()),
          "setting the validity");
    // For a CA the path length 0 allows it to sign end certificates but no further CA below it.
    // For others -1 leaves the path length out.
    Check(mbedtls_x509write_crt_set_basic_constraints(&writer, isCa ? 1 : 0, isCa ? 0 : -1),
          "setting the basic constraints");
    Check(mbedtls_x509write_crt_set_subject_key_identifier(&writer), "setting the subject key identifier");
    Check(mbedtls_x509write_crt_set_authority_key_identifier(&writer), "setting the authority key identifier");
    Check(mbedtls_x509write_crt_set_key_usage(
              &writer, isCa ? (MBEDTLS_X509_KU_KEY_CERT_SIGN | MBEDTLS_X509_KU_CRL_SIGN | MBEDTLS_X509_KU_DIGITAL_SIGNATURE)
                            : (MBEDTLS_X509_KU_DIGITAL_SIGNATURE | MBEDTLS_X509_KU_KEY_AGREEMENT)),
          "setting the key usage");
    if (!options.extendedUsage.empty()) {
      const std::string value = ExtendedUsageValue(options.extendedUsage);
      // The 0 marks the extension as not critical.
      Check(mbedtls_x509write_crt_set_extension(&writer, MBEDTLS_OID_EXTENDED_KEY_USAGE,
                                                MBEDTLS_OID_SIZE(MBEDTLS_OID_EXTENDED_KEY_USAGE), 0,
                                                reinterpret_cast<const unsigned char*>(value.data()), value.size()),
            "setting the extended key usage");
    }
    std::vector<unsigned char> buffer(8192);
    // The writer signs here with the issuer key, and the generator supplies the randomness of the
    // signature. What was set above has to be complete by now.
    Check(mbedtls_x509write_crt_pem(&writer, buffer.data(), buffer.size(), mbedtls_ctr_drbg_random, random.drbg()),
          "writing a certificate");
    pem = reinterpret_cast<const char*>(buffer.data());
  } catch (...) {
    mbedtls_mpi_free(&serial);
    mbedtls_x509write_crt_free(&writer);
    throw;
  }
  mbedtls_mpi_free(&serial);
  mbedtls_x509write_crt_free(&writer);
  return pem;
}

// The fingerprints of the first certificate in pem, of itself and of its key.
void FingerprintFirst(Certificate& certificate) {
  Chain chain;
  ParseCertificates(certificate.certPem, chain);
  certificate.fingerprint = Fingerprint(chain.crt.raw);
  certificate.keyFingerprint = Fingerprint(chain.crt.pk_raw);
}

// Makes a certificate that is its own issuer: the same key and name go in as subject and as
// issuer. Whether it may sign others depends on options.isCa alone.
Certificate MakeRoot(const std::string& commonName, const CertificateOptions& options) {
  Random random;
  Key key;
  MakeKey(random, key, options);
  const std::string name = DistinguishedName(commonName);
  Certificate certificate;
  certificate.certPem = WriteCertificate(random, key, name, key, name, options);
  certificate.keyPem = KeyPem(key);
  FingerprintFirst(certificate);
  return certificate;
}

// ---- the network side

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits until fd is ready for `events`; false when the deadline passed first.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    // The remaining time is worked out anew on each pass, so signals that interrupt poll cannot
    // stretch the wait. With the deadline already past, poll gets 0 and still reports a descriptor
    // that is ready now.
    const int ready = ::poll(&entry, 1, RemainingMs(deadline));
    // Hang-ups and socket errors count as ready too; the accept, send or receive that follows then
    // reports them.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Returns a descriptor that the caller has to close, or -1 for a timeout as well as for a failed
// accept. A negative timeout counts as zero, which is a single look at the queue.
int AcceptWithin(int listenFd, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  if (!WaitFor(listenFd, POLLIN, deadline)) return -1;
  const int fd = ::accept(listenFd, nullptr, nullptr);
  // The handshake's small writes go out at once, not after a delayed ACK.
  const int yes = 1;
  if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

// The stream's socket with the deadline of the operation at hand: every wait
// of mbedTLS ends by then.
struct Socket {
  int fd = -1;
  Clock::time_point deadline;
};

int SendBio(void* context, const unsigned char* data, size_t size) {
  auto& socket = *static_cast<Socket*>(context);
  // The timeout code is neither WANT_READ nor WANT_WRITE, so the retry loops of MbedTlsStream end
  // on it. The WANT codes returned below make them try again under the same deadline.
  if (!WaitFor(socket.fd, POLLOUT, socket.deadline)) return MBEDTLS_ERR_SSL_TIMEOUT;
  // MSG_NOSIGNAL makes a closed peer an error result here, where the default would be a SIGPIPE
  // that can end the process. A partial send is fine: mbedTLS offers the rest again.
  const ssize_t sent = ::send(socket.fd, data, size, MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<int>(sent);
  if (errno == EINTR || errno == EAGAIN) return MBEDTLS_ERR_SSL_WANT_WRITE;
  return MBEDTLS_ERR_NET_SEND_FAILED;
}

int ReceiveBio(void* context, unsigned char* data, size_t size) {
  auto& socket = *static_cast<Socket*>(context);
  if (!WaitFor(socket.fd, POLLIN, socket.deadline)) return MBEDTLS_ERR_SSL_TIMEOUT;
  const ssize_t got = ::recv(socket.fd, data, size, 0);
  // A result of 0 means the peer closed its side, which mbedTLS reports as an end of the
  // connection.
  if (got >= 0) return static_cast<int>(got);
  if (errno == EINTR || errno == EAGAIN) return MBEDTLS_ERR_SSL_WANT_READ;
  if (errno == ECONNRESET) return MBEDTLS_ERR_NET_CONN_RESET;
  return MBEDTLS_ERR_NET_RECV_FAILED;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

class MbedTlsStream final : public TlsStream {
 public:
  // Takes over fd only when it succeeds. If a step throws, the destructor does not run, and the
  // caller still has to close fd, as the handshake thread in AcceptLoop does.
  MbedTlsStream(int fd, const Certificate& certificate) {
    socket_.fd = fd;
    mbedtls_ssl_init(&ssl_);
    mbedtls_ssl_config_init(&config_);
    ParseCertificates(certificate.certPem, chain_);
    ParseKey(certificate.keyPem, key_);
    // The defaults come first because they would overwrite the settings made after them, and the
    // configuration has to be complete before mbedtls_ssl_setup ties the session to it.
    Check(mbedtls_ssl_config_defaults(&config_, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                      MBEDTLS_SSL_PRESET_DEFAULT),
          "preparing TLS");
    mbedtls_ssl_conf_rng(&config_, mbedtls_ctr_drbg_random, random_.drbg());
    // Major 3, minor 3 is how the protocol numbers TLS 1.2, so older clients fail in the
    // handshake.
    mbedtls_ssl_conf_min_version(&config_, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    Check(mbedtls_ssl_conf_own_cert(&config_, &chain_.crt, &key_.pk), "setting the certificate");
    if (!certificate.serverSuites.empty()) {
      // mbedTLS keeps a pointer to the list and reads it up to the 0. The list is therefore copied
      // into a member that lives as long as the configuration and is not changed after this.
      suites_ = certificate.serverSuites;
      suites_.push_back(0);
      mbedtls_ssl_conf_ciphersuites(&config_, suites_.data());
    }
    Check(mbedtls_ssl_setup(&ssl_, &config_), "preparing the TLS session");
    mbedtls_ssl_set_bio(&ssl_, &socket_, SendBio, ReceiveBio, nullptr);
  }
  ~MbedTlsStream() override {
    // The closing alert still needs the session, so Close runs before the frees. The certificate,
    // key and generator that the configuration points to are members and are destroyed after this
    // body.
    Close();
    mbedtls_ssl_free(&ssl_);
    mbedtls_ssl_config_free(&config_);
  }

  bool Handshake(int timeoutMs) {
    socket_.deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      const int code = mbedtls_ssl_handshake(&ssl_);
      if (code == 0) return true;
      if (code != MBEDTLS_ERR_SSL_WANT_READ && code != MBEDTLS_ERR_SSL_WANT_WRITE) return false;
    }
  }

  // Returns the next request, or nothing on a timeout, a closed connection or a malformed or
  // oversized request. One deadline covers head and body together. Bytes beyond the request stay
  // in pending_, so a second request sent along with the first is found by the next call without
  // reading.
  std::optional<HttpRequest> ReadRequest(int timeoutMs) override {
    if (socket_.fd < 0) return std::nullopt;
    socket_.deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::size_t headEnd;
    while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (pending_.size() > kMaxRequestHead || !ReadMore()) return std::nullopt;
    }
    std::optional<HttpRequest> request = ParseHead(pending_.substr(0, headEnd));
    if (!request) return std::nullopt;
    std::size_t length = 0;
    const auto found = request->headers.find("content-length");
    if (found != request->headers.end()) {
      const std::string& text = found->second;
      // Digits only, and nine at most, so std::stoul can neither throw nor overflow: the largest
      // text, 999999999, is then refused by the body limit.
      if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
      }
      length = std::stoul(text);
      if (length > kMaxRequestBody) return std::nullopt;
    }
    const std::size_t bodyStart = headEnd + 4;
    // With the blank line at offset 40 the body starts at 44, and a length of 12 needs 56 bytes in
    // pending_. Without a Content-Length the length is 0 and the body is empty.
    while (pending_.size() - bodyStart < length) {
      if (!ReadMore()) return std::nullopt;
    }
    request->body = pending_.substr(bodyStart, length);
    pending_.erase(0, bodyStart + length);
    return request;
  }

  std::string Received() const override { return received_; }

  bool Write(const std::string& bytes) override {
    if (socket_.fd < 0) return false;
    socket_.deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    std::size_t done = 0;
    // A call may take just part of the bytes, since one TLS record holds 16 KiB at most. After a
    // WANT code done is unchanged, so the call is repeated with the same arguments, as mbedTLS
    // requires.
    while (done < bytes.size()) {
      const int code =
          mbedtls_ssl_write(&ssl_, reinterpret_cast<const unsigned char*>(bytes.data()) + done, bytes.size() - done);
      if (code > 0) {
        done += static_cast<std::size_t>(code);
      } else if (code != MBEDTLS_ERR_SSL_WANT_READ && code != MBEDTLS_ERR_SSL_WANT_WRITE) {
        return false;
      }
    }
    return true;
  }

  void Close() override {
    // Makes a second Close harmless, so the destructor can call it after an explicit one.
    // ReadRequest and Write test the same -1 and refuse a closed stream.
    if (socket_.fd < 0) return;
    socket_.deadline = Clock::now() + std::chrono::milliseconds(kCloseNotifyMs);
    int code;
    do {
      code = mbedtls_ssl_close_notify(&ssl_);
    } while (code == MBEDTLS_ERR_SSL_WANT_WRITE || code == MBEDTLS_ERR_SSL_WANT_READ);
    ::close(socket_.fd);
    socket_.fd = -1;
  }

 private:
  // Appends one piece of decrypted data to both buffers. False means that the deadline passed, the
  // peer closed or the connection failed; the callers do not tell these apart.
  bool ReadMore() {
    unsigned char buffer[4096];
    for (;;) {
      const int code = mbedtls_ssl_read(&ssl_, buffer, sizeof buffer);
      if (code > 0) {
        pending_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(code));
        received_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(code));
        return true;
      }
      if (code != MBEDTLS_ERR_SSL_WANT_READ && code != MBEDTLS_ERR_SSL_WANT_WRITE) return false;
    }
  }

  static std::optional<HttpRequest> ParseHead(const std::string& head) {
    HttpRequest request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6. Without a first space the search starts at
    // npos and finds nothing. The rest after the second space must match exactly, so an extra
    // space or another version is refused.
    const auto secondSpace = requestLine.find(' ', firstSpace == std::string::npos ? firstSpace : firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos ||
        requestLine.compare(secondSpace + 1, std::string::npos, "HTTP/1.1") != 0) {
      return std::nullopt;
    }
    request.method = requestLine.substr(0, firstSpace);
    request.path = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    if (request.method.empty() || request.path.empty()) return std::nullopt;
    // The head comes without its final line break, so the last header has no "\r\n" after it and
    // ends the loop. A request line alone skips the loop.
    while (lineEnd != std::string::npos) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      const auto colon = line.find(':');
      if (colon == std::string::npos || colon == 0) return std::nullopt;
      // Names are stored in lower case, which is what lets ReadRequest look up "content-length"
      // however the client wrote it. A repeated header keeps its last value.
      request.headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
    return request;
  }

  // mbedTLS holds a pointer to this member as the context of SendBio and ReceiveBio, so setting
  // its deadline is enough to bound the next operation.
  Socket socket_;
  Random random_;
  Chain chain_;
  Key key_;
  mbedtls_ssl_config config_;
  mbedtls_ssl_context ssl_;
  std::string pending_;  // read, not yet handed out
  std::string received_;  // all that was read
  std::vector<int> suites_;
};

// What the listener and its handshakes share: the handshakes run on threads
// of their own, which may outlive the listener by their bounded time.
struct Handshaken {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::unique_ptr<TlsStream>> streams;  // handshaken, not yet handed out
  bool closed = false;                             // the listener is gone
  std::atomic<int> shaking{0};                     // handshakes under way
};

class MbedTlsListener final : public TlsListener {
 public:
  MbedTlsListener(int fd, std::uint16_t port, Certificate certificate)
      : fd_(fd), port_(port), certificate_(std::move(certificate)), handshaken_(std::make_shared<Handshaken>()) {}
  ~MbedTlsListener() override {
    // The order matters: the accepting thread is joined, which takes about one accept slice,
    // before its descriptor is closed. A handshake that finishes later sees closed under the lock
    // and drops its stream, so none is left in the queue.
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    {
      std::lock_guard<std::mutex> lock(handshaken_->mutex);
      handshaken_->closed = true;
      handshaken_->streams.clear();
    }
    ::close(fd_);
  }

  std::uint16_t Port() const override { return port_; }

  // The accepting thread only accepts: each client gets its own thread and
  // its own time for the handshake, from the moment it was accepted, so that
  // a client that comes late in a wait, or one that shakes hands slowly,
  // holds up nobody and is never cut short by another's wait.
  std::unique_ptr<TlsStream> Accept(int timeoutMs) override {
    // The thread starts with the first Accept, so a listener used through AcceptRaw alone has no
    // rival for its connections. The test takes no lock, so calls of Accept must not overlap.
    if (!acceptor_.joinable()) acceptor_ = std::thread([this] { AcceptLoop(); });
    std::unique_lock<std::mutex> lock(handshaken_->mutex);
    // The condition is checked before waiting too, so a stream that is already queued is returned
    // at once. Streams come out in the order in which their handshakes ended, not in which they
    // were accepted.
    handshaken_->ready.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                [this] { return !handshaken_->streams.empty(); });
    if (handshaken_->streams.empty()) return nullptr;
    std::unique_ptr<TlsStream> stream = std::move(handshaken_->streams.front());
    handshaken_->streams.pop_front();
    return stream;
  }

  // Hands out a connection without TLS, which the caller must close. Once Accept has been called,
  // the accepting thread takes connections from the same socket.
  int AcceptRaw(int timeoutMs) override { return AcceptWithin(fd_, timeoutMs); }

  void Present(const Certificate& certificate) override {
    // Connections whose certificate was already copied keep the old one; the next copy in
    // AcceptLoop takes the new one.
    std::lock_guard<std::mutex> lock(certificateMutex_);
    certificate_ = certificate;
  }

 private:
  // How long the accepting thread waits before it looks whether to stop.
  static constexpr int kAcceptSliceMs = 100;
  static constexpr int kMostHandshakes = 64;

  void AcceptLoop() {
    while (!stop_) {
      const int fd = AcceptWithin(fd_, kAcceptSliceMs);
      if (fd < 0) continue;
      // A flood of clients that never shake hands costs a bounded number of threads.
      if (handshaken_->shaking >= kMostHandshakes) {
        ::close(fd);
        continue;
      }
      // Counted here, not in the new thread, so that the test above sees it for the very next
      // client. As this loop is the one place that adds, the count cannot pass the limit.
      ++handshaken_->shaking;
      Certificate certificate;
      {
        std::lock_guard<std::mutex> lock(certificateMutex_);
        certificate = certificate_;
      }
      // The thread is detached and may outlive the listener, so it captures no this: it has its
      // own certificate and a share of the common state.
      std::thread(
          [fd, certificate = std::move(certificate), handshaken = handshaken_] {
            // Lowers the count on every way out. Declared first, it is destroyed last, so a failed
            // stream has closed its socket before its place becomes free.
            struct Done {
              Handshaken& state;
              ~Done() { --state.shaking; }
            } done{*handshaken};
            std::unique_ptr<MbedTlsStream> stream;
            try {
              stream = std::make_unique<MbedTlsStream>(fd, certificate);  // owns fd from here
            } catch (const std::exception&) {
              ::close(fd);
              return;
            }
            // On failure the stream's destructor closes the descriptor, and the waiting caller of
            // Accept hears nothing of it.
            if (!stream->Handshake(kHandshakeMs)) return;
            std::lock_guard<std::mutex> lock(handshaken->mutex);
            if (handshaken->closed) return;
            handshaken->streams.push_back(std::move(stream));
            handshaken->ready.notify_one();
          })
          .detach();
    }
  }

  int fd_;
  std::uint16_t port_;
  std::mutex certificateMutex_;
  Certificate certificate_;
  std::shared_ptr<Handshaken> handshaken_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
};

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

Certificate MakeSelfSigned(const std::string& commonName) { return MakeRoot(commonName, CertificateOptions{}); }

Certificate MakeSelfSigned(const std::string& commonName, const CertificateOptions& options) {
  return MakeRoot(commonName, options);
}

Certificate MakeCa(const std::string& commonName) {
  CertificateOptions options;
  options.isCa = true;
  return MakeRoot(commonName, options);
}

Certificate MakeSignedBy(const Certificate& ca, const std::string& commonName) {
  return MakeSignedBy(ca, commonName, CertificateOptions{});
}

// The server's certificate comes first in certPem, the CA's after it: a
// listener with it presents the chain, as controllers with a CA-signed
// certificate do. The fingerprint is the server certificate's.
Certificate MakeSignedBy(const Certificate& ca, const std::string& commonName, const CertificateOptions& options) {
  Random random;
  Key caKey;
  ParseKey(ca.keyPem, caKey);
  Chain caChain;
  ParseCertificates(ca.certPem, caChain);
  char issuer[512];
  // The CA's own subject becomes the issuer of the new certificate, which is how a client links
  // the two. A negative result covers a name too long for the buffer.
  if (mbedtls_x509_dn_gets(issuer, sizeof issuer, &caChain.crt.subject) < 0) {
    throw std::runtime_error("tls_server: cannot read the CA's name");
  }
  Key key;
  MakeKey(random, key, options);
  Certificate certificate;
  certificate.certPem = WriteCertificate(random, key, DistinguishedName(commonName), caKey, issuer, options);
  certificate.keyPem = KeyPem(key);
  FingerprintFirst(certificate);
  certificate.certPem += ca.certPem;
  return certificate;
}

std::unique_ptr<TlsListener> Listen(const std::string& address, std::uint16_t port, const Certificate& certificate,
                                    std::string& problem) {
  // Parsing is all that is checked here. The parsed copies are dropped, since each stream parses
  // its own.
  try {  // the certificate and key must be usable before anyone connects
    Chain chain;
    ParseCertificates(certificate.certPem, chain);
    Key key;
    ParseKey(certificate.keyPem, key);
  } catch (const std::exception& error) {
    problem = error.what();
    return nullptr;
  }
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    problem = "not an IPv4 address: " + address;
    return nullptr;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // The message is built before close, which could change errno.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 16) != 0) {
    problem = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // With port 0 the system picks a free port at bind, and this reads it back for Port().
  socklen_t size = sizeof where;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
  return std::make_unique<MbedTlsListener>(fd, ntohs(where.sin_port), certificate);
}

// Builds a complete response in memory, for the caller to pass to a stream's Write. chunkBytes has
// no effect unless chunked is set.
std::string HttpResponseBytes(int status, const std::string& body, bool chunked, std::size_t chunkBytes) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
                      "\r\nContent-Type: application/json\r\n";
  if (!chunked) return bytes + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  bytes += "Transfer-Encoding: chunked\r\n\r\n";
  // A chunk size of 0 would keep the loop below from advancing.
  chunkBytes = std::max<std::size_t>(chunkBytes, 1);
  // A body of 10 bytes with chunks of 4 gives sizes 4, 4 and 2. Sizes are in hexadecimal, so a
  // chunk of 16 bytes is announced as "10". An empty body skips the loop and leaves just the
  // closing zero chunk.
  for (std::size_t at = 0; at < body.size(); at += chunkBytes) {
    const std::size_t size = std::min(chunkBytes, body.size() - at);
    char hex[24];
    std::snprintf(hex, sizeof hex, "%zx\r\n", size);
    bytes += hex;
    bytes.append(body, at, size);
    bytes += "\r\n";
  }
  return bytes + "0\r\n\r\n";
}

}  // namespace quelbar::tls
