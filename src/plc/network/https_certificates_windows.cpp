// The certificate's fingerprint is a SHA-256 over its encoded bytes by CNG:
// the certificate property for it is missing under Wine. Signatures are
// checked with CryptVerifyCertificateSignatureEx, each link on its own.
#include "plc/network/https_certificates_windows.h"

#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "text/small_file.h"

namespace quelbar::net {

namespace {

// Used for whole certificates and for the public key part alone. The const_cast is there because
// CNG declares its input as non-const, though it only reads it.
Sha256 Fingerprint(const BYTE* bytes, DWORD size) {
  Sha256 digest{};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0) {
    BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(bytes), size, digest.data(), digest.size());
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  return digest;
}

// The first call only asks for the size, which counts the terminating NUL: "CN=plc" gives 7 and an
// empty name 1. The final resize drops that NUL.
std::string SubjectOf(PCCERT_CONTEXT certificate) {
  CERT_NAME_BLOB* subject = &certificate->pCertInfo->Subject;
  const DWORD size = CertNameToStrA(X509_ASN_ENCODING, subject, CERT_X500_NAME_STR, nullptr, 0);
  if (size <= 1) return {};
  std::string text(size, '\0');
  CertNameToStrA(X509_ASN_ENCODING, subject, CERT_X500_NAME_STR, text.data(), size);
  text.resize(size - 1);
  return text;
}

// Compares the encoded bytes, as two contexts at different addresses can hold the same
// certificate. The sizes are compared first so that std::equal does not read past the end of b.
bool SameCertificate(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
  return a->cbCertEncoded == b->cbCertEncoded && std::equal(a->pbCertEncoded, a->pbCertEncoded + a->cbCertEncoded,
                                                            b->pbCertEncoded);
}

// Lets a Certificate own one reference to its context and release it on every way out.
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
  // A file without any PEM marker is taken as one DER certificate. The search is for "-----BEGIN"
  // alone, so a PEM file that holds only a key is not tried as DER and ends as a file without
  // certificates.
  if (bytes.find("-----BEGIN") == std::string::npos) ders.emplace_back(bytes.begin(), bytes.end());
  for (std::size_t at = bytes.find(kBegin); at != std::string::npos; at = bytes.find(kBegin, at + 1)) {
    const std::size_t end = bytes.find(kEnd, at);
    // A block cut off before its end marker ends the search; the blocks already read still count.
    if (end == std::string::npos) break;
    // sizeof counts the array's NUL, hence the - 1: the block ends right behind its end marker.
    const std::string block = bytes.substr(at, end + sizeof kEnd - 1 - at);
    DWORD size = 0;
    // Called twice: first without a buffer for the size, then to decode. A block that cannot be
    // decoded is skipped, so that the others in the file still count.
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
    // Bytes that are no certificate give nullptr and are left out. The context keeps its own copy
    // of the encoding, so ders may go when the function returns.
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
  // The decoder allocates the result itself and hands it back untyped. Decoded must therefore be
  // the struct that belongs to structure, since the cast below cannot check it.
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

// Collects what JudgeTrust is given about one certificate, read from the certificate itself. A
// fact whose extension is absent keeps the default of CertificateFacts.
CertificateFacts FactsOf(PCCERT_CONTEXT certificate) {
  CertificateFacts facts;
  facts.fingerprint = Fingerprint(certificate->pbCertEncoded, certificate->cbCertEncoded);
  // The span is an offset and a length within the encoded certificate. Only these bytes go into
  // keyHash, so two certificates for the same key share it while their fingerprints differ.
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
    // Once the extension is there, it has to name server authentication or any usage; one match in
    // the list is enough.
    facts.forServers = false;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
      const char* oid = usage->rgpszUsageIdentifier[i];
      facts.forServers = facts.forServers || std::strcmp(oid, szOID_PKIX_KP_SERVER_AUTH) == 0 ||
                         std::strcmp(oid, "2.5.29.37.0") == 0;
    }
    LocalFree(usage);
  }
  CERT_PUBLIC_KEY_INFO* key = &certificate->pCertInfo->SubjectPublicKeyInfo;
  // Only RSA keys are measured: 1024 bits is weak, 2048 is not. A key of another algorithm, whose
  // lengths do not compare with RSA's, leaves weakKey false.
  facts.weakKey = key->Algorithm.pszObjId != nullptr && std::strcmp(key->Algorithm.pszObjId, szOID_RSA_RSA) == 0 &&
                  CertGetPublicKeyLength(X509_ASN_ENCODING, key) < 2048;
  facts.weakSignature = !StrongSignature(certificate->pCertInfo->SignatureAlgorithm.pszObjId);
  return facts;
}

// Checks the signature against the issuer's public key and nothing else; names, dates and the CA
// flag play no part in this result.
bool Signs(PCCERT_CONTEXT issuer, PCCERT_CONTEXT subject) {
  return CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                           const_cast<CERT_CONTEXT*>(subject), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                           const_cast<CERT_CONTEXT*>(issuer), 0, nullptr) != FALSE;
}

}  // namespace

// Describes the peer for pin matching and messages; leaf is only borrowed, and its store supplies
// the chain.
PeerCertificate PeerOf(PCCERT_CONTEXT leaf) {
  PeerCertificate peer;
  peer.seen = true;
  peer.leaf = Fingerprint(leaf->pbCertEncoded, leaf->cbCertEncoded);
  peer.leafKey = FactsOf(leaf).keyHash;
  peer.subject = SubjectOf(leaf);
  PCCERT_CONTEXT other = nullptr;
  // Each call frees the context passed in, so other must not be freed here. Running on to nullptr
  // leaves none open.
  while ((other = CertEnumCertificatesInStore(leaf->hCertStore, other)) != nullptr) {
    if (!SameCertificate(other, leaf)) peer.chain.push_back(Fingerprint(other->pbCertEncoded, other->cbCertEncoded));
  }
  return peer;
}

// The index in all is what ties a certificate to its facts: the presented ones come first, leaf at
// 0, then those of the CA file. With one intermediate and two CA certificates, 0 and 1 are
// presented, 2 and 3 from the file. Both lists must grow in step, or signs would test the wrong
// pair.
TrustVerdict JudgeCertificates(const TrustSettings& trust, PCCERT_CONTEXT leaf) {
  std::vector<PCCERT_CONTEXT> all{leaf};
  ChainFacts chain;
  chain.presented.push_back(FactsOf(leaf));
  PCCERT_CONTEXT other = nullptr;
  std::vector<Certificate> held;
  while ((other = CertEnumCertificatesInStore(leaf->hCertStore, other)) != nullptr) {
    if (SameCertificate(other, leaf)) continue;
    // The next enumeration step frees other, so a reference of our own keeps the pointer in all
    // valid until the judgement is done.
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
  // Signatures are checked only when signs is called. It refers to all, a local of this function,
  // so it must not be called after the return.
  chain.signs = [&all](std::size_t issuer, std::size_t subject) { return Signs(all[issuer], all[subject]); };
  return JudgeTrust(trust, chain);
}

}  // namespace quelbar::net
