// The HTTPS seam on Windows' WinHTTP. WinHTTP's own certificate checks are
// switched off (controllers' certificates are self-signed or name no host);
// trust is decided here instead, on every request, before its body leaves:
// the request goes out with its headers only, the server's certificate is
// read and judged, and only then is the body written. WinHTTP may open a new
// connection for any request, so no earlier decision is relied on.
//
// The certificate's fingerprint is a SHA-256 over its encoded bytes by CNG:
// the certificate property for it is missing under Wine. The decision is
// JudgeTrust's, fed with what CryptoAPI reads of each certificate and with
// CryptVerifyCertificateSignatureEx's verdict on each signature.
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <vector>

#include "plc/https_connection.h"
#include "text/small_file.h"
#include "plc/https_trust.h"
#include "plc/network.h"

namespace quelbar::plc {

namespace {

using Clock = std::chrono::steady_clock;

// Winsock's "connection timed out", which Wine's WinHTTP reports for a
// receive timeout instead of ERROR_WINHTTP_TIMEOUT.
constexpr DWORD kSocketTimedOut = 10060;
// WinHTTP's timeouts are set to what is left of the call and may fire a
// moment before the deadline by our clock.
constexpr int kTimerSlackMs = 100;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Overwrites a string that held a secret before it is released.
template <typename Text>
void Wipe(Text& text) {
  SecureZeroMemory(text.data(), text.size() * sizeof(text[0]));
  text.clear();
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HINTERNET handle) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(HINTERNET handle) {
    Reset();
    handle_ = handle;
    return *this;
  }
  void Reset() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }
  HINTERNET get() const { return handle_; }
  // Hands the handle over without closing it.
  HINTERNET Release() {
    HINTERNET handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_ = nullptr;
};

Sha256 Fingerprint(const BYTE* bytes, DWORD size) {
  Sha256 digest{};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0) {
    BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(bytes), size, digest.data(), digest.size());
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  return digest;
}

std::string SubjectOf(PCCERT_CONTEXT certificate) {
  CERT_NAME_BLOB* subject = &certificate->pCertInfo->Subject;
  const DWORD size = CertNameToStrA(X509_ASN_ENCODING, subject, CERT_X500_NAME_STR, nullptr, 0);
  if (size <= 1) return {};
  std::string text(size, '\0');
  CertNameToStrA(X509_ASN_ENCODING, subject, CERT_X500_NAME_STR, text.data(), size);
  text.resize(size - 1);
  return text;
}

bool SameCertificate(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
  return a->cbCertEncoded == b->cbCertEncoded && std::equal(a->pbCertEncoded, a->pbCertEncoded + a->cbCertEncoded,
                                                            b->pbCertEncoded);
}

struct CertificateFree {
  void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// The CA file's certificates, PEM (one block or several) or DER; none, with
// the problem, when it cannot be read or holds none.
std::vector<Certificate> LoadCaFile(const std::string& path, std::string& problem) {
  std::vector<Certificate> certificates;
  const std::optional<std::string> read = ReadSmallFile(path);
  if (!read) {
    problem = CaFileUnreadable(path);
    return certificates;
  }
  const std::string& bytes = *read;
  std::vector<std::vector<BYTE>> ders;
  static const char kBegin[] = "-----BEGIN CERTIFICATE-----";
  static const char kEnd[] = "-----END CERTIFICATE-----";
  if (bytes.find("-----BEGIN") == std::string::npos) ders.emplace_back(bytes.begin(), bytes.end());
  for (std::size_t at = bytes.find(kBegin); at != std::string::npos; at = bytes.find(kBegin, at + 1)) {
    const std::size_t end = bytes.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::string block = bytes.substr(at, end + sizeof kEnd - 1 - at);
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                             &size, nullptr, nullptr)) {
      ders.push_back(std::move(der));
    }
  }
  for (const std::vector<BYTE>& der : ders) {
    if (der.empty()) continue;
    PCCERT_CONTEXT ca = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (ca != nullptr) certificates.emplace_back(ca);
  }
  if (certificates.empty()) problem = CaFileHoldsNone(path);
  return certificates;
}

// A decoded extension of the certificate, freed with LocalFree; nullptr when it has none.
template <typename Decoded>
Decoded* DecodedExtension(PCCERT_CONTEXT certificate, const char* oid, LPCSTR structure) {
  const CERT_INFO* info = certificate->pCertInfo;
  PCERT_EXTENSION extension = CertFindExtension(oid, info->cExtension, info->rgExtension);
  if (extension == nullptr) return nullptr;
  void* decoded = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, structure, extension->Value.pbData, extension->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size)) {
    return nullptr;
  }
  return static_cast<Decoded*>(decoded);
}

// Signature algorithms of SHA-2: any other digest counts as SHA-1 or older.
bool StrongSignature(const char* oid) {
  static const char* const kStrong[] = {
      "1.2.840.113549.1.1.11", "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13", "1.2.840.113549.1.1.14",  // RSA
      "1.2.840.113549.1.1.10",                                                                               // RSA-PSS
      "1.2.840.10045.4.3.1",   "1.2.840.10045.4.3.2",   "1.2.840.10045.4.3.3",   "1.2.840.10045.4.3.4",    // ECDSA
  };
  return oid != nullptr && std::any_of(std::begin(kStrong), std::end(kStrong),
                                       [oid](const char* strong) { return std::strcmp(oid, strong) == 0; });
}

CertificateFacts FactsOf(PCCERT_CONTEXT certificate) {
  CertificateFacts facts;
  facts.fingerprint = Fingerprint(certificate->pbCertEncoded, certificate->cbCertEncoded);
  if (const auto span = PublicKeyInfoSpan(certificate->pbCertEncoded, certificate->cbCertEncoded)) {
    facts.keyHash = Fingerprint(certificate->pbCertEncoded + span->first, static_cast<DWORD>(span->second));
  }
  if (auto* basic = DecodedExtension<CERT_BASIC_CONSTRAINTS2_INFO>(certificate, szOID_BASIC_CONSTRAINTS2,
                                                                   X509_BASIC_CONSTRAINTS2)) {
    facts.isCa = basic->fCA != FALSE;
    LocalFree(basic);
  }
  // No extended key usage at all passes, as does anyExtendedKeyUsage.
  if (auto* usage = DecodedExtension<CERT_ENHKEY_USAGE>(certificate, szOID_ENHANCED_KEY_USAGE, X509_ENHANCED_KEY_USAGE)) {
    facts.forServers = false;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
      const char* oid = usage->rgpszUsageIdentifier[i];
      facts.forServers = facts.forServers || std::strcmp(oid, szOID_PKIX_KP_SERVER_AUTH) == 0 ||
                         std::strcmp(oid, "2.5.29.37.0") == 0;
    }
    LocalFree(usage);
  }
  CERT_PUBLIC_KEY_INFO* key = &certificate->pCertInfo->SubjectPublicKeyInfo;
  facts.weakKey = key->Algorithm.pszObjId != nullptr && std::strcmp(key->Algorithm.pszObjId, szOID_RSA_RSA) == 0 &&
                  CertGetPublicKeyLength(X509_ASN_ENCODING, key) < 2048;
  facts.weakSignature = !StrongSignature(certificate->pCertInfo->SignatureAlgorithm.pszObjId);
  return facts;
}

bool Signs(PCCERT_CONTEXT issuer, PCCERT_CONTEXT subject) {
  return CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                           const_cast<CERT_CONTEXT*>(subject), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                           const_cast<CERT_CONTEXT*>(issuer), 0, nullptr) != FALSE;
}

// The failure for WinHTTP's last error. A timeout that WinHTTP reports as a
// broken secure channel (as Wine does for a silent handshake) counts as a
// timeout once the time is up.
HttpsResult Failure(const std::string& what, Clock::time_point deadline, bool peerSeen) {
  const DWORD code = GetLastError();
  const std::string text = what + " (WinHTTP error " + std::to_string(code) + ")";
  if (code == ERROR_WINHTTP_TIMEOUT || code == kSocketTimedOut || RemainingMs(deadline) <= kTimerSlackMs) {
    return {HttpsStatus::TimedOut, what + ": no answer in time"};
  }
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return {HttpsStatus::ConnectFailed, text};
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return {HttpsStatus::BadAnswer, text};
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return {peerSeen ? HttpsStatus::BadAnswer : HttpsStatus::TlsFailed, text};
    default:
      return {HttpsStatus::TlsFailed, text};
  }
}

void SetTimeouts(HINTERNET request, Clock::time_point deadline) {
  // At least 1 ms: 0 would mean "no limit" to WinHTTP.
  DWORD left = static_cast<DWORD>(std::max(RemainingMs(deadline), 1));
  const int bound = static_cast<int>(left);
  WinHttpSetTimeouts(request, bound, bound, bound, bound);
  // WinHttpSetTimeouts alone does not bound the wait for the answer under Wine.
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &left, sizeof left);
}

// What the server presented on this request; nothing when it shows none.
Certificate ReadPeer(HINTERNET request, PeerCertificate& peer) {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof certificate;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) || certificate == nullptr) {
    return nullptr;
  }
  peer = PeerCertificate{};
  peer.seen = true;
  peer.leaf = Fingerprint(certificate->pbCertEncoded, certificate->cbCertEncoded);
  peer.leafKey = FactsOf(certificate).keyHash;
  peer.subject = SubjectOf(certificate);
  // The rest of what the server presented is in the certificate's store.
  PCCERT_CONTEXT other = nullptr;
  while ((other = CertEnumCertificatesInStore(certificate->hCertStore, other)) != nullptr) {
    if (!SameCertificate(other, certificate)) peer.chain.push_back(Fingerprint(other->pbCertEncoded, other->cbCertEncoded));
  }
  return Certificate(certificate);
}

// The decision on what the server presented: the leaf, the rest of its
// store, and the CA file's certificates.
TrustVerdict Judge(const TrustSettings& trust, PCCERT_CONTEXT leaf) {
  if (trust.acceptAny) return {true, ""};
  std::vector<PCCERT_CONTEXT> all{leaf};
  ChainFacts chain;
  chain.presented.push_back(FactsOf(leaf));
  PCCERT_CONTEXT other = nullptr;
  std::vector<Certificate> held;
  while ((other = CertEnumCertificatesInStore(leaf->hCertStore, other)) != nullptr) {
    if (SameCertificate(other, leaf)) continue;
    held.emplace_back(CertDuplicateCertificateContext(other));
    all.push_back(held.back().get());
    chain.presented.push_back(FactsOf(other));
  }
  std::vector<Certificate> ca;
  if (!trust.caFile.empty()) ca = LoadCaFile(trust.caFile, chain.caFileProblem);
  for (const Certificate& certificate : ca) {
    all.push_back(certificate.get());
    chain.caFile.push_back(FactsOf(certificate.get()));
  }
  chain.signs = [&all](std::size_t issuer, std::size_t subject) { return Signs(all[issuer], all[subject]); };
  return JudgeTrust(trust, chain);
}

// One request, run by a thread of its own. Under Wine, WinHTTP's timeouts
// bound each wait for bytes, not the call, and closing the handle does not
// end a waiting call: a server that drips its answer would hold the call for
// as long as it drips. The caller waits for the thread until the deadline and
// then leaves it; the thread ends when WinHTTP returns (or with the process)
// and frees what it shares with the caller, which it owns with it.
struct Exchange {
  // Given by the caller.
  Handle request;
  std::string token;
  std::string body;
  std::size_t maxBody = 0;
  TrustSettings trust;
  Clock::time_point start;
  Clock::time_point deadline;
  // Filled by the thread.
  HttpsResult result;
  HttpResponse response;
  PeerCertificate peer;
  // Signalled when the thread is done.
  HANDLE done = nullptr;
  volatile LONG owners = 2;

  ~Exchange() {
    Wipe(token);
    if (done != nullptr) CloseHandle(done);
  }
  static void Leave(Exchange* exchange) {
    if (InterlockedDecrement(&exchange->owners) == 0) delete exchange;
  }
  void Run();
};

void Exchange::Run() {
  HINTERNET handle = request.get();
  SetTimeouts(handle, deadline);
  // One buffer from the start: no copy of the token is left behind by a reallocation.
  std::wstring wideToken = Wide(token);
  std::wstring headers;
  headers.reserve(128 + wideToken.size());
  headers += L"Content-Type: application/json\r\n";
  if (!wideToken.empty()) headers.append(L"X-Auth-Token: ").append(wideToken).append(L"\r\n");
  headers += L"Connection: keep-alive\r\n";
  Wipe(wideToken);
  const BOOL sent = WinHttpSendRequest(handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                                       WINHTTP_NO_REQUEST_DATA, 0, static_cast<DWORD>(body.size()), 0);
  Wipe(headers);  // the token is kept no longer than the call
  Wipe(token);
  if (!sent) {
    result = Failure("the request could not be sent", deadline, false);
    return;
  }
  response.connectMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

  const Certificate leaf = ReadPeer(handle, peer);
  const TrustVerdict verdict = leaf ? Judge(trust, leaf.get()) : TrustVerdict{false, "the server presented no certificate"};
  if (!verdict.trusted) {
    result = {HttpsStatus::Untrusted, verdict.text};
    return;
  }
  peer.trustNote = verdict.text;

  DWORD written = 0;
  for (std::size_t done = 0; done < body.size(); done += written) {
    if (!WinHttpWriteData(handle, body.data() + done, static_cast<DWORD>(body.size() - done), &written) ||
        written == 0) {
      result = Failure("the request's body could not be sent", deadline, true);
      return;
    }
  }
  if (!WinHttpReceiveResponse(handle, nullptr)) {
    result = Failure("no answer came", deadline, true);
    return;
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    result = {HttpsStatus::BadAnswer, "the answer has no HTTP status"};
    return;
  }
  // A Content-Length over the cap ends the call before any of the body is read.
  unsigned long long length = 0;
  wchar_t lengthText[32];
  size = sizeof lengthText;
  const bool hasLength = WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                                             lengthText, &size, WINHTTP_NO_HEADER_INDEX) != FALSE;
  if (hasLength) length = wcstoull(lengthText, nullptr, 10);
  if (hasLength && length > maxBody) {
    result = {HttpsStatus::TooBig, "the answer's body of " + std::to_string(length) + " bytes exceeds " +
                                       std::to_string(maxBody) + " bytes"};
    return;
  }

  std::string answer;
  char buffer[16 * 1024];
  for (;;) {
    if (RemainingMs(deadline) == 0) {
      result = {HttpsStatus::TimedOut, "the answer did not come in time"};
      return;
    }
    SetTimeouts(handle, deadline);
    DWORD got = 0;
    if (!WinHttpReadData(handle, buffer, sizeof buffer, &got)) {
      result = Failure("reading the answer failed", deadline, true);
      return;
    }
    if (got == 0) break;
    if (got > maxBody - answer.size()) {
      result = {HttpsStatus::TooBig, "the answer's body exceeds " + std::to_string(maxBody) + " bytes"};
      return;
    }
    answer.append(buffer, got);
  }
  if (hasLength && answer.size() != length) {
    result = {HttpsStatus::BadAnswer, "the answer ended after " + std::to_string(answer.size()) + " of " +
                                          std::to_string(length) + " bytes of its body"};
    return;
  }
  response.status = static_cast<int>(status);
  response.body = std::move(answer);
  if (status != 200) result = {HttpsStatus::HttpError, "the server answered HTTP " + std::to_string(status)};
}

DWORD WINAPI RunExchange(LPVOID context) {
  auto* exchange = static_cast<Exchange*>(context);
  exchange->Run();
  SetEvent(exchange->done);
  Exchange::Leave(exchange);
  return 0;
}

class WinHttpConnection final : public HttpsConnection {
 public:
  ~WinHttpConnection() override { Close(); }

  HttpsResult Open(const HttpsEndpoint& endpoint, const TrustSettings& trust, int timeoutMs) override {
    Close();
    peer_ = PeerCertificate{};
    trust_ = trust;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // Names are looked up as for the S7 road, within the same bound.
    std::string address = endpoint.host;
    if (IsHostName(endpoint.host)) {
      const HostLookup lookup = LookUpHost(endpoint.host, std::min(RemainingMs(deadline), kLookupBoundMs));
      if (!lookup.found) {
        // Only a lookup cut by the time left is a timeout of the call: its own bound is shorter.
        if (lookup.timedOut) {
          return {RemainingMs(deadline) <= 0 ? HttpsStatus::TimedOut : HttpsStatus::ConnectFailed,
                  "the lookup of " + endpoint.host + " took too long"};
        }
        return {HttpsStatus::ConnectFailed, "cannot look up " + endpoint.host + ": " + lookup.reason};
      }
      address = lookup.address;
    }
    // Controllers sit on the local network: no proxy.
    session_ = WinHttpOpen(L"Quelbar", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session_) return Failure("cannot start WinHTTP", deadline, false);
    // Without this, older protocols are offered too.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
    protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
    if (!WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      // A system that knows no TLS 1.3 refuses the pair; TLS 1.2 alone then.
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    connect_ = WinHttpConnect(session_.get(), Wide(address).c_str(), endpoint.port, 0);
    if (!connect_) {
      const HttpsResult failure = Failure("cannot prepare the connection to " + address, deadline, false);
      Close();
      return failure;
    }
    firstPost_ = true;
    return {};
  }

  const PeerCertificate& Peer() const override { return peer_; }

  HttpsResult Post(const std::string& path, const std::string& token, const std::string& body, int timeoutMs,
                   std::size_t maxBody, HttpResponse& response) override {
    response = HttpResponse{};
    if (!connect_) return {HttpsStatus::ConnectFailed, "the connection is not open"};
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(std::max(timeoutMs, 0));
    Handle request(WinHttpOpenRequest(connect_.get(), L"POST", Wide(path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request) {
      const HttpsResult failure = Failure("cannot prepare the request", deadline, false);
      Close();
      return failure;
    }
    DWORD ignored = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &ignored, sizeof ignored);

    auto* exchange = new Exchange;
    exchange->request = request.Release();  // the exchange owns it now
    exchange->token = token;
    exchange->body = body;
    exchange->maxBody = maxBody;
    exchange->trust = trust_;
    exchange->start = start;
    exchange->deadline = deadline;
    exchange->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = exchange->done == nullptr ? nullptr : CreateThread(nullptr, 0, RunExchange, exchange, 0, nullptr);
    if (thread == nullptr) {
      delete exchange;
      Close();
      return {HttpsStatus::ConnectFailed, "cannot start the request"};
    }
    CloseHandle(thread);
    // A little past the deadline, so that WinHTTP's own timeouts speak first where they work.
    const DWORD waited = WaitForSingleObject(exchange->done, static_cast<DWORD>(RemainingMs(deadline) + kTimerSlackMs));
    if (waited != WAIT_OBJECT_0) {
      Exchange::Leave(exchange);
      Close();
      return {HttpsStatus::TimedOut, "the answer did not come in time"};
    }
    HttpsResult result = exchange->result;
    if (exchange->peer.seen) peer_ = exchange->peer;
    response = std::move(exchange->response);
    Exchange::Leave(exchange);
    if (firstPost_) {
      firstPost_ = false;
    } else {
      response.connectMs = 0;
    }
    // After any failure but an HTTP error the connection's state is unknown.
    if (!result.ok() && result.status != HttpsStatus::HttpError) {
      Close();
      response.status = 0;
      response.body.clear();
    }
    return result;
  }

  void Close() override {
    connect_.Reset();
    session_.Reset();
  }

 private:
  Handle session_;
  Handle connect_;
  TrustSettings trust_;
  bool firstPost_ = true;
  PeerCertificate peer_;
};

}  // namespace

std::unique_ptr<HttpsConnection> MakeHttpsConnection() { return std::make_unique<WinHttpConnection>(); }

}  // namespace quelbar::plc
