// The HTTPS seam on Windows: SChannel (through SSPI) over a non-blocking
// Winsock socket. The course is the Linux one (https_stream_connection.h):
// the handshake completes, the certificate is judged, and only then does a
// byte of a request leave, on that one connection. Nothing here connects
// anew or follows a redirect, and every wait is a select on our own socket
// with what is left of the call's time.
//
// SChannel does not check the certificate (manual validation): the decision
// is JudgeTrust's, from what CryptoAPI reads of the presented certificates.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#define SECURITY_WIN32
// The policy of SCH_CREDENTIALS (blocked algorithms) and its UNICODE_STRING.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "plc/network/https_certificates_windows.h"
#include "plc/network/https_stream_connection.h"
#include "plc/network/socket_wait_windows.h"

namespace quelbar::net {

namespace {

using Clock = HttpsClock;

// A TLS record is at most 16 KiB of data and its overhead: more unread
// bytes than this that SChannel cannot take are no TLS.
constexpr std::size_t kMostPendingBytes = 64 * 1024;

constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// The system's words for a socket error, as the C library on Linux gives
// them for the same failure, so that both programs report it alike.
std::string SocketErrorText(int error) {
  switch (error) {
    case WSAECONNREFUSED: return "Connection refused";
    case WSAENETUNREACH: return "Network is unreachable";
    case WSAEHOSTUNREACH: return "No route to host";
    case WSAETIMEDOUT: return "Connection timed out";
    case WSAECONNRESET: return "Connection reset by peer";
    case WSAEADDRNOTAVAIL: return "Cannot assign requested address";
    case WSAEACCES: return "Permission denied";
    case WSAENETDOWN: return "Network is down";
    default: return "socket error " + std::to_string(error);
  }
}

std::string SecurityErrorText(SECURITY_STATUS status) {
  char text[40];
  std::snprintf(text, sizeof text, "SChannel error 0x%08lX", static_cast<unsigned long>(status));
  return text;
}

// Whether the bytes can begin a TLS record: a known record type and
// protocol version 3.x. A plain HTTP server or another protocol answers
// with text that cannot.
bool LooksLikeTls(const std::vector<char>& bytes) {
  if (bytes.empty()) return true;
  const auto type = static_cast<unsigned char>(bytes[0]);
  if (type < 20 || type > 23) return false;
  return bytes.size() < 2 || static_cast<unsigned char>(bytes[1]) == 3;
}

// Wipes and forgets the first `count` bytes: decrypted answers may hold a token.
void TakeFront(std::vector<char>& bytes, std::size_t count) {
  WipeBytes(bytes.data(), count);
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

void WipeAll(std::vector<char>& bytes) {
  WipeBytes(bytes.data(), bytes.size());
  bytes.clear();
}

class SchannelConnection final : public StreamHttpsConnection {
 public:
  SchannelConnection() { SecInvalidateHandle(&credentials_); SecInvalidateHandle(&context_); }
  ~SchannelConnection() override {
    Close();
    FreeCredentials();
  }
  SchannelConnection(const SchannelConnection&) = delete;
  SchannelConnection& operator=(const SchannelConnection&) = delete;

 private:
  HttpsResult Prepare(const HttpsEndpoint& endpoint, const std::string& address) override {
    if (!StartWinsock()) return {HttpsStatus::ConnectFailed, "cannot start Winsock"};
    // A name goes out for servers with several sites (SNI); an address must not.
    serverName_ = address != endpoint.host ? endpoint.host : std::string();
    FreeCredentials();
    const SECURITY_STATUS status = AcquireCredentials();
    if (status != SEC_E_OK) return {HttpsStatus::TlsFailed, "cannot prepare TLS: " + SecurityErrorText(status)};
    return {};
  }

  // Offers TLS 1.2 and 1.3 and refuses key exchanges without elliptic
  // curves (static RSA, finite-field DH) where the system takes such a
  // policy (SCH_CREDENTIALS, Windows 10 1809 and later); elsewhere TLS 1.2
  // with the system's suites, which put ECDHE and AEAD first. Either way
  // OutsidePolicy holds the handshake to the policy before a request leaves.
  // No client certificate is offered, and SChannel checks nothing of the
  // server's: that decision is ours.
  SECURITY_STATUS AcquireCredentials() {
    const DWORD flags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_NO_SERVERNAME_CHECK;
    TimeStamp expiry;
    UNICODE_STRING blocked[] = {
        {static_cast<USHORT>(sizeof(L"RSA") - sizeof(wchar_t)), sizeof(L"RSA"), const_cast<PWSTR>(L"RSA")},
        {static_cast<USHORT>(sizeof(L"DH") - sizeof(wchar_t)), sizeof(L"DH"), const_cast<PWSTR>(L"DH")},
    };
    CRYPTO_SETTINGS disabled{};
    disabled.eAlgorithmUsage = TlsParametersCngAlgUsageKeyExchange;
    disabled.strCngAlgId = blocked[0];
    CRYPTO_SETTINGS disabledDh = disabled;
    disabledDh.strCngAlgId = blocked[1];
    CRYPTO_SETTINGS settings[] = {disabled, disabledDh};
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = ~static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT);
    parameters.cDisabledCrypto = 2;
    parameters.pDisabledCrypto = settings;
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = flags;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    SECURITY_STATUS status = AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                                       nullptr, &modern, nullptr, nullptr, &credentials_, &expiry);
    if (status == SEC_E_OK) return status;
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.dwFlags = flags;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    older.dwMinimumCipherStrength = 128;
    status = AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr, &older,
                                       nullptr, nullptr, &credentials_, &expiry);
    if (status != SEC_E_OK) SecInvalidateHandle(&credentials_);
    return status;
  }

  HttpsResult Connect(const std::string& address, std::uint16_t port, Clock::time_point deadline) override {
    const std::string where = address + ":" + std::to_string(port);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) {
      return {HttpsStatus::ConnectFailed, "cannot open a socket: " + SocketErrorText(WSAGetLastError())};
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(socket_, FIONBIO, &nonBlocking);
    int error = 0;
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        const Clock::time_point step = StepDeadline(deadline);
        const int ready = Wait(true, step);
        if (ready <= 0) {
          Drop();
          // The step's own bound ran out before the call's time: the address does not answer.
          return ConnectWaitFailure(ready == 0, step < deadline, where);
        }
        int size = sizeof error;
        ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
      }
    }
    if (error != 0) {
      Drop();
      return ConnectFailure(where, SocketErrorText(error));
    }
    // Headers and body leave in one write; no need to wait for an ACK between requests.
    const BOOL yes = TRUE;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    return {};
  }

  // Waits until the socket can be written (or its connect failed) or read;
  // 1 when it can, 0 when the deadline passed first, -1 when the wait failed.
  int Wait(bool write, Clock::time_point deadline) {
    for (;;) {
      const int count = WaitForSocket(socket_, write, RemainingMs(deadline));
      if (count > 0) return 1;
      if (count < 0) return -1;
      if (RemainingMs(deadline) == 0) return 0;
    }
  }

  // Sends raw bytes (handshake tokens and records) until the deadline.
  HttpsResult SendRaw(const char* bytes, std::size_t size, Clock::time_point deadline, const std::string& what) {
    std::size_t done = 0;
    while (done < size) {
      const int sent = ::send(socket_, bytes + done, static_cast<int>(std::min<std::size_t>(size - done, 1 << 20)), 0);
      if (sent > 0) {
        done += static_cast<std::size_t>(sent);
        continue;
      }
      const int error = WSAGetLastError();
      if (sent < 0 && error != WSAEWOULDBLOCK) return {HttpsStatus::TlsFailed, what + ": " + SocketErrorText(error)};
      const int ready = Wait(true, deadline);
      if (ready == 0) return {HttpsStatus::TimedOut, what + ": no answer in time"};
      if (ready < 0) return {HttpsStatus::TlsFailed, what + ": " + SocketErrorText(WSAGetLastError())};
    }
    return {};
  }

  enum class Arrived { Bytes, Closed, TimedOut, Failed };

  // Appends what the socket has to pending_, waiting for it until the deadline.
  Arrived ReceiveRaw(Clock::time_point deadline, int& error) {
    for (;;) {
      char chunk[16 * 1024 + 512];
      const int got = ::recv(socket_, chunk, sizeof chunk, 0);
      if (got > 0) {
        pending_.insert(pending_.end(), chunk, chunk + got);
        WipeBytes(chunk, static_cast<std::size_t>(got));
        return Arrived::Bytes;
      }
      if (got == 0) return Arrived::Closed;
      error = WSAGetLastError();
      if (error == WSAECONNRESET || error == WSAECONNABORTED) return Arrived::Closed;
      if (error != WSAEWOULDBLOCK) return Arrived::Failed;
      const int ready = Wait(false, deadline);
      if (ready == 0) return Arrived::TimedOut;
      if (ready < 0) {
        error = WSAGetLastError();
        return Arrived::Failed;
      }
    }
  }

  // Sends a token SChannel made (handshake messages, alerts) and frees it.
  HttpsResult SendToken(SecBuffer& token, Clock::time_point deadline, const std::string& what) {
    HttpsResult result;
    if (token.pvBuffer != nullptr && token.cbBuffer > 0) {
      result = SendRaw(static_cast<const char*>(token.pvBuffer), token.cbBuffer, deadline, what);
    }
    if (token.pvBuffer != nullptr) FreeContextBuffer(token.pvBuffer);
    token.pvBuffer = nullptr;
    token.cbBuffer = 0;
    return result;
  }

  // One step of the handshake with pending_ as its input (none at first,
  // and none for the goodbye).
  SECURITY_STATUS Step(bool first, SecBuffer& output, std::size_t& extra, bool withInput = true) {
    SecBuffer input[2] = {{static_cast<unsigned long>(pending_.size()), SECBUFFER_TOKEN, pending_.data()},
                          {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inputs{SECBUFFER_VERSION, 2, input};
    output = {0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outputs{SECBUFFER_VERSION, 1, &output};
    unsigned long attributes = 0;
    SEC_CHAR* name = serverName_.empty() ? nullptr : serverName_.data();
    const SECURITY_STATUS status =
        InitializeSecurityContextA(&credentials_, first ? nullptr : &context_, name, kContextFlags, 0, 0,
                                   first || !withInput ? nullptr : &inputs, 0, &context_, &outputs, &attributes,
                                   nullptr);
    extra = !first && withInput && input[1].BufferType == SECBUFFER_EXTRA ? input[1].cbBuffer : 0;
    return status;
  }

  bool Handshake(const std::string& address, Clock::time_point deadline, HandshakeEnd& end) override {
    const std::string what = "the TLS handshake with " + address + " failed";
    pending_.clear();
    SecBuffer output;
    std::size_t extra = 0;
    SECURITY_STATUS status = Step(true, output, extra);
    if (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK) haveContext_ = true;
    // A server that asks for a client certificate is answered without one, once.
    bool withoutCertificate = false;
    for (;;) {
      if (HttpsResult sent = SendToken(output, deadline, what); !sent.ok()) {
        end.failure = sent;
        end.timedOut = sent.status == HttpsStatus::TimedOut;
        return false;
      }
      if (status == SEC_E_OK) break;
      const bool askedForCertificate = status == SEC_I_INCOMPLETE_CREDENTIALS && !withoutCertificate;
      withoutCertificate = withoutCertificate || askedForCertificate;
      if (status != SEC_I_CONTINUE_NEEDED && status != SEC_E_INCOMPLETE_MESSAGE && !askedForCertificate) {
        end.failure = {HttpsStatus::TlsFailed, what + ": " + SecurityErrorText(status)};
        end.notTls = !LooksLikeTls(pending_);
        return false;
      }
      // What the server sent and SChannel took is done with; the rest is the next message.
      if (status == SEC_I_CONTINUE_NEEDED) TakeFront(pending_, pending_.size() - extra);
      if (!askedForCertificate && (pending_.empty() || status == SEC_E_INCOMPLETE_MESSAGE)) {
        int error = 0;
        const Arrived arrived = ReceiveRaw(deadline, error);
        if (arrived != Arrived::Bytes) {
          end.timedOut = arrived == Arrived::TimedOut;
          end.failure = arrived == Arrived::TimedOut ? HttpsResult{HttpsStatus::TimedOut, what + ": no answer in time"}
                        : arrived == Arrived::Closed ? HttpsResult{HttpsStatus::TlsFailed, what + ": the server closed the connection"}
                                                     : HttpsResult{HttpsStatus::TlsFailed, what + ": " + SocketErrorText(error)};
          end.notTls = !LooksLikeTls(pending_);
          return false;
        }
        if (!LooksLikeTls(pending_)) {
          end.failure = {HttpsStatus::TlsFailed, what};
          end.notTls = true;
          return false;
        }
      }
      status = Step(false, output, extra);
    }
    // Bytes after the last handshake message are the first records of the stream.
    TakeFront(pending_, pending_.size() - extra);
    if (const std::string refused = OutsidePolicy(); !refused.empty()) {
      end.failure = {HttpsStatus::TlsFailed, what + ": " + refused};
      return false;
    }
    if (QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK) {
      end.failure = {HttpsStatus::TlsFailed, what + ": no stream sizes"};
      return false;
    }
    return true;
  }

  // What the handshake agreed on, held to the Linux program's policy
  // whatever SChannel was told: TLS 1.2 or later, and for TLS 1.2 a key
  // exchange on elliptic curves (SChannel names ECDHE "ECDH"; it has no
  // static ECDH suites). Empty when it holds; else what was agreed instead.
  std::string OutsidePolicy() {
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesA(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
      return "what was agreed cannot be read";
    }
    if ((info.dwProtocol & (SP_PROT_TLS1_3_CLIENT | SP_PROT_TLS1_2_CLIENT)) == 0) {
      return "the server speaks no TLS 1.2 or later";
    }
    if ((info.dwProtocol & SP_PROT_TLS1_2_CLIENT) != 0 && info.aiExch != CALG_ECDH && info.aiExch != CALG_ECDH_EPHEM) {
      return "the server offers no ECDHE key exchange";
    }
    return {};
  }

  // The server's certificate as SChannel holds it; nullptr when none came.
  PCCERT_CONTEXT RemoteCertificate() {
    if (!haveContext_) return nullptr;
    PCCERT_CONTEXT certificate = nullptr;
    if (QueryContextAttributesA(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK) return nullptr;
    return certificate;
  }

  void ReadPeer(PeerCertificate& peer) override {
    PCCERT_CONTEXT certificate = RemoteCertificate();
    if (certificate == nullptr) return;
    peer = PeerOf(certificate);
    CertFreeCertificateContext(certificate);
  }

  TrustVerdict Judge(const TrustSettings& trust) override {
    PCCERT_CONTEXT certificate = RemoteCertificate();
    if (certificate == nullptr) return {false, "the server presented no certificate"};
    const TrustVerdict verdict = JudgeCertificates(trust, certificate);
    CertFreeCertificateContext(certificate);
    return verdict;
  }

  HttpsResult Write(std::string_view bytes, Clock::time_point deadline) override {
    const std::size_t most = sizes_.cbMaximumMessage;
    std::vector<char> record(sizes_.cbHeader + most + sizes_.cbTrailer);
    HttpsResult result;
    for (std::size_t done = 0; done < bytes.size() && result.ok();) {
      const std::size_t size = std::min(most, bytes.size() - done);
      std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(done), bytes.begin() + static_cast<std::ptrdiff_t>(done + size),
                record.begin() + sizes_.cbHeader);
      SecBuffer parts[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                            {static_cast<unsigned long>(size), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
                            {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + size},
                            {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc message{SECBUFFER_VERSION, 4, parts};
      const SECURITY_STATUS status = EncryptMessage(&context_, 0, &message, 0);
      if (status != SEC_E_OK) {
        result = {HttpsStatus::TlsFailed, "sending the request failed: " + SecurityErrorText(status)};
        break;
      }
      result = SendRaw(record.data(), parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer, deadline,
                       "sending the request failed");
      done += size;
    }
    WipeAll(record);
    return result;
  }

  Received Read(char* buffer, std::size_t size, Clock::time_point deadline) override {
    const std::string what = "reading the answer failed";
    while (plain_.empty()) {
      if (!pending_.empty()) {
        SecBuffer parts[4] = {{static_cast<unsigned long>(pending_.size()), SECBUFFER_DATA, pending_.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc message{SECBUFFER_VERSION, 4, parts};
        const SECURITY_STATUS status = DecryptMessage(&context_, &message, 0, nullptr);
        if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE || status == SEC_I_CONTEXT_EXPIRED) {
          std::size_t extra = 0;
          for (const SecBuffer& part : parts) {
            if (part.BufferType == SECBUFFER_DATA) {
              const char* data = static_cast<const char*>(part.pvBuffer);
              plain_.insert(plain_.end(), data, data + part.cbBuffer);
            }
            if (part.BufferType == SECBUFFER_EXTRA) extra = part.cbBuffer;
          }
          TakeFront(pending_, pending_.size() - extra);
          // The server's close notify ends the stream.
          if (status == SEC_I_CONTEXT_EXPIRED && plain_.empty()) return {Received::Kind::Ended, 0, {}};
          // TLS 1.3 sends messages of the handshake after it (tickets): SChannel takes them here.
          if (status == SEC_I_RENEGOTIATE) {
            if (HttpsResult taken = TakeLateHandshake(deadline); !taken.ok()) {
              return {Received::Kind::Failed, 0, {taken.status, what + ": " + taken.text}};
            }
          }
          continue;
        }
        if (status != SEC_E_INCOMPLETE_MESSAGE) {
          return {Received::Kind::Failed, 0, {HttpsStatus::TlsFailed, what + ": " + SecurityErrorText(status)}};
        }
        if (pending_.size() > kMostPendingBytes) {
          return {Received::Kind::Failed, 0, {HttpsStatus::TlsFailed, what + ": a TLS record too large"}};
        }
      }
      int error = 0;
      switch (ReceiveRaw(deadline, error)) {
        case Arrived::Bytes: break;
        case Arrived::Closed: return {Received::Kind::Ended, 0, {}};
        case Arrived::TimedOut: return {Received::Kind::Failed, 0, {HttpsStatus::TimedOut, what + ": no answer in time"}};
        case Arrived::Failed:
          return {Received::Kind::Failed, 0, {HttpsStatus::TlsFailed, what + ": " + SocketErrorText(error)}};
      }
    }
    const std::size_t count = std::min(size, plain_.size());
    std::copy(plain_.begin(), plain_.begin() + static_cast<std::ptrdiff_t>(count), buffer);
    TakeFront(plain_, count);
    return {Received::Kind::Bytes, count, {}};
  }

  // Hands SChannel what came after the handshake for it, with whatever bytes
  // of the stream are pending, and sends what it answers.
  HttpsResult TakeLateHandshake(Clock::time_point deadline) {
    SecBuffer output;
    std::size_t extra = 0;
    const SECURITY_STATUS status = Step(false, output, extra);
    if (HttpsResult sent = SendToken(output, deadline, "the TLS stream failed"); !sent.ok()) return sent;
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) return {HttpsStatus::TlsFailed, SecurityErrorText(status)};
    TakeFront(pending_, pending_.size() - extra);
    return {};
  }

  void CloseNotify(Clock::time_point deadline) override {
    if (!haveContext_) return;
    DWORD kind = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof kind, SECBUFFER_TOKEN, &kind};
    SecBufferDesc controls{SECBUFFER_VERSION, 1, &control};
    if (ApplyControlToken(&context_, &controls) != SEC_E_OK) return;
    pending_.clear();
    SecBuffer output;
    std::size_t extra = 0;
    const SECURITY_STATUS status = Step(false, output, extra, false);
    if (status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED || status == SEC_I_CONTINUE_NEEDED) {
      SendToken(output, deadline, "the close notify failed");
    } else if (output.pvBuffer != nullptr) {
      FreeContextBuffer(output.pvBuffer);
    }
  }

  void Drop() override {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
    if (haveContext_) DeleteSecurityContext(&context_);
    haveContext_ = false;
    SecInvalidateHandle(&context_);
    WipeAll(pending_);
    WipeAll(plain_);
  }

  bool IsOpen() const override { return socket_ != INVALID_SOCKET; }

  void FreeCredentials() {
    if (SecIsValidHandle(&credentials_)) FreeCredentialsHandle(&credentials_);
    SecInvalidateHandle(&credentials_);
  }

  SOCKET socket_ = INVALID_SOCKET;
  CredHandle credentials_;
  CtxtHandle context_;
  bool haveContext_ = false;
  SecPkgContext_StreamSizes sizes_{};
  std::string serverName_;
  std::vector<char> pending_;  // received bytes SChannel has not taken yet
  std::vector<char> plain_;    // decrypted bytes not yet handed out
};

}  // namespace

std::unique_ptr<HttpsConnection> MakeHttpsConnection() { return std::make_unique<SchannelConnection>(); }

}  // namespace quelbar::net
