// The one decision both hosts' HTTPS connections take on a server's
// certificates, over chains described by their facts: who signed whom,
// what is pinned, what the CA file holds.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "plc/network/https_trust.h"

namespace quelbar::net {
namespace {

// A certificate of a case, named by a letter. Its key is `key`'s (itself
// unless renewed on another's key); it was signed by the key of `signer`.
struct Cert {
  char name;
  // Names a key, not a certificate: it is compared with KeyOf of the possible issuer.
  char signer;
  bool ca = false;
  bool forServers = true;
  bool weakKey = false;
  bool weakSignature = false;
  // Zero means the certificate has its own key. Cert N with key 'L' has a new fingerprint but
  // keeps the key hash of L.
  char key = 0;
};

// The kind in the first byte keeps the certificate hash and the key hash of one letter apart, so a
// certificate pin cannot match as a key pin by accident.
Sha256 Hash(char name, std::uint8_t kind) {
  Sha256 hash{};
  hash[0] = kind;
  hash[1] = static_cast<std::uint8_t>(name);
  hash[31] = 0x5A;
  return hash;
}
Sha256 CertificateHash(char name) { return Hash(name, 0xC0); }
Sha256 KeyHash(char name) { return Hash(name, 0x4B); }
char KeyOf(const Cert& cert) { return cert.key != 0 ? cert.key : cert.name; }

// Turns the short description into the facts JudgeTrust works on. The fingerprint follows the name
// and the key hash follows the key, which is what separates the two sorts of pin for a renewed
// certificate.
CertificateFacts Facts(const Cert& cert) {
  CertificateFacts facts;
  facts.fingerprint = CertificateHash(cert.name);
  facts.keyHash = KeyHash(KeyOf(cert));
  facts.isCa = cert.ca;
  facts.forServers = cert.forServers;
  facts.weakKey = cert.weakKey;
  facts.weakSignature = cert.weakSignature;
  return facts;
}

struct TrustCase {
  const char* name;
  std::vector<Cert> presented;  // the leaf first
  std::vector<Cert> caFile;
  // Letters need not occur in the chain; a pin of S against a chain of L and C is a mismatch.
  std::string pins;             // letters of pinned certificates
  std::string keyPins;          // letters of pinned keys
  // Kept apart from the caFile list so that a configured file that yielded no certificates differs
  // from no file at all.
  bool withCaFile;              // a CA file is set (even when it holds nothing usable)
  std::string caFileProblem;
  bool trusted;
  std::string words;            // in the refusal or the note; empty: no note
};

void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

const Cert kLeaf{'L', 'C'};
const Cert kCa{'C', 'C', true};
const Cert kSelfSigned{'S', 'S'};
const Cert kAttacker{'A', 'A'};  // the attacker's own self-signed leaf

// Works on a copy, so the shared constants stay as they are; the member pointer chooses which flag
// is set.
Cert With(Cert cert, bool Cert::*flag) {
  cert.*flag = true;
  return cert;
}
// Needs its own helper because forServers starts as true and With can only switch a flag on.
Cert ForClients(Cert cert) {
  cert.forServers = false;
  return cert;
}

const char kChanged[] = "the certificate changed since it was pinned: if the CPU was given a new certificate, check it "
                        "on the CPU before pinning it; otherwise someone may be posing as the CPU";

const TrustCase kCases[] = {
    {"LeafPinned", {kSelfSigned}, {}, "S", "", false, "", true, ""},
    {"LeafKeyPinned", {kSelfSigned}, {}, "", "S", false, "", true, ""},
    {"RenewedLeafUnderItsKeyPin", {Cert{'N', 'C', false, true, false, false, 'L'}, kCa}, {}, "", "L", false, "", true, ""},
    {"RenewedLeafUnderTheOldCertificatesPin", {Cert{'N', 'C', false, true, false, false, 'L'}, kCa}, {}, "L", "", false,
     "", false, kChanged},
    {"CaPinned", {kLeaf, kCa}, {}, "C", "", false, "", true, ""},
    {"CaKeyPinned", {kLeaf, kCa}, {}, "", "C", false, "", true, ""},
    {"CaPinnedThroughAnIntermediate", {Cert{'L', 'I'}, kCa, Cert{'I', 'C', true}}, {}, "C", "", false, "", true, ""},
    {"CaFile", {kLeaf, kCa}, {kCa}, "", "", true, "", true, ""},
    {"CaFileWhoseCaTheServerDoesNotPresent", {kLeaf}, {kCa}, "", "", true, "", true, ""},
    {"SelfSignedLeafGivenAsItsOwnCaFile", {kSelfSigned}, {kSelfSigned}, "", "", true, "", true, ""},
    {"CopiedCaBesideTheAttackersLeaf", {kAttacker, kCa}, {}, "C", "", false, "", false, kChanged},
    {"CopiedCaKeyBesideTheAttackersLeaf", {kAttacker, kCa}, {}, "", "C", false, "", false, kChanged},
    {"CopiedLeafBesideTheAttackersLeaf", {kAttacker, kLeaf}, {}, "L", "", false, "", false, kChanged},
    {"CopiedLeafKeyBesideTheAttackersLeaf", {kAttacker, kLeaf}, {}, "", "L", false, "", false, kChanged},
    {"CopiedCaAgainstTheCaFile", {kAttacker, kCa}, {kCa}, "", "", true, "", false, "it does not chain to the CA file"},
    {"AnotherCaInTheCaFile", {kLeaf, kCa}, {Cert{'O', 'O', true}}, "", "", true, "", false,
     "it does not chain to the CA file"},
    {"AnIssuerThatIsNoCa", {Cert{'L', 'M'}, Cert{'M', 'C'}, kCa}, {}, "C", "", false, "", false, kChanged},
    {"ClientLeafUnderTheCaFile", {ForClients(kLeaf), kCa}, {kCa}, "", "", true, "", false, "not made for a server"},
    {"ClientLeafUnderAPinnedCa", {ForClients(kLeaf), kCa}, {}, "C", "", false, "", false, "not made for a server"},
    {"ClientLeafPinnedItself", {ForClients(kLeaf), kCa}, {}, "L", "", false, "", true, ""},
    {"ShortRsaKeyUnderAPinnedCa", {With(kLeaf, &Cert::weakKey), kCa}, {}, "C", "", false, "", false,
     "its RSA key is shorter than 2048 bits"},
    {"ShortRsaKeyUnderItsKeyPin", {With(kLeaf, &Cert::weakKey), kCa}, {}, "", "L", false, "", false,
     "only a pin of this very certificate"},
    {"ShortRsaKeyPinnedItself", {With(kLeaf, &Cert::weakKey), kCa}, {}, "L", "", false, "", true,
     "trusted only because it is pinned itself"},
    {"Sha1UnderTheCaFile", {With(kLeaf, &Cert::weakSignature), kCa}, {kCa}, "", "", true, "", false,
     "it is signed with SHA-1"},
    {"Sha1PinnedItself", {With(kLeaf, &Cert::weakSignature)}, {}, "L", "", false, "", true, "it is signed with SHA-1"},
    {"ShortRsaKeyOfThePinnedCa", {kLeaf, With(kCa, &Cert::weakKey)}, {}, "C", "", false, "", false,
     "a certificate it chains through"},
    {"CaFileUnreadable", {kLeaf, kCa}, {}, "", "", true, "the CA file ca.pem cannot be read (No such file or directory)",
     false, "the CA file ca.pem cannot be read"},
    {"WrongPinAndAnUnreadableCaFile", {kLeaf, kCa}, {}, "S", "", true, "the CA file ca.pem holds no certificate", false,
     "someone may be posing as the CPU; and the CA file ca.pem holds no certificate"},
    {"NoPinNoCaFile", {kLeaf, kCa}, {}, "", "", false, "", false, "no pin and no CA file"},
    {"NothingPresented", {}, {}, "L", "", false, "", false, "the server presented no certificate"},
};

class TrustDecision : public testing::TestWithParam<TrustCase> {};

TEST_P(TrustDecision, FollowsTheSignaturesToWhatIsPinned) {
  const TrustCase& c = GetParam();
  TrustSettings trust;
  for (char name : c.pins) trust.pins.push_back(CertificateHash(name));
  for (char name : c.keyPins) trust.keyPins.push_back(KeyHash(name));
  // Only whether a name is set varies; the file's contents come from the facts in chain.caFile.
  if (c.withCaFile) trust.caFile = "ca.pem";
  ChainFacts chain;
  // Joins both lists, presented certificates first and the CA file after them, because signs
  // receives positions in that joint order. With L presented and C in the file, L is 0 and C is 1.
  std::vector<Cert> all;
  for (const Cert& cert : c.presented) chain.presented.push_back(Facts(cert));
  for (const Cert& cert : c.caFile) chain.caFile.push_back(Facts(cert));
  all.insert(all.end(), c.presented.begin(), c.presented.end());
  all.insert(all.end(), c.caFile.begin(), c.caFile.end());
  chain.caFileProblem = c.caFileProblem;
  // Signatures are simulated by comparing letters: signs(1, 0) for C and L holds because L's
  // signer is C. The lambda refers to all, which therefore has to outlive the call to JudgeTrust.
  chain.signs = [&all](std::size_t issuer, std::size_t subject) { return KeyOf(all[issuer]) == all[subject].signer; };

  const TrustVerdict verdict = JudgeTrust(trust, chain);
  EXPECT_EQ(verdict.trusted, c.trusted) << verdict.text;
  // An empty expectation demands an empty text, so an unexpected note on an accepted chain fails
  // the case.
  if (c.words.empty()) {
    EXPECT_EQ(verdict.text, "");
  } else {
    EXPECT_NE(verdict.text.find(c.words), std::string::npos) << verdict.text;
  }
  // Skips the row with nothing presented, where there is no leaf to name and element 0 would not
  // exist.
  if (!verdict.trusted && !c.presented.empty()) {
    // Both sides of the comparison are named: what was pinned, and what came.
    const CertificateFacts& leaf = chain.presented[0];
    EXPECT_NE(verdict.text.find("presented: SHA-256 " + FingerprintText(leaf.fingerprint) + ", key " +
                                KeyPinText(leaf.keyHash)),
              std::string::npos)
        << verdict.text;
    // Every configured pin has to appear in the refusal, not just the first.
    for (const Sha256& pin : trust.pins) EXPECT_NE(verdict.text.find(FingerprintText(pin)), std::string::npos);
    for (const Sha256& pin : trust.keyPins) EXPECT_NE(verdict.text.find(KeyPinText(pin)), std::string::npos);
  }
}

// Both instantiation and fixture take their names from here; the row names must be unique and free
// of punctuation.
INSTANTIATE_TEST_SUITE_P(Chains, TrustDecision, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

TEST(TrustDecision, APinMismatchSaysExactlyWhatChangedAndWhatToDo) {
  TrustSettings trust;
  trust.pins.push_back(CertificateHash('L'));
  ChainFacts chain;
  chain.presented.push_back(Facts(kAttacker));
  // With every signature accepted, the refusal can rest only on the mismatch between the pin of L
  // and the leaf A.
  chain.signs = [](std::size_t, std::size_t) { return true; };  // even a chain whose every signature holds
  // Compares the entire text, including the "spki:" prefix of the key, where the table above only
  // looks for parts of it.
  EXPECT_EQ(JudgeTrust(trust, chain).text,
            std::string(kChanged) + " (pinned: " + FingerprintText(CertificateHash('L')) + "; presented: SHA-256 " +
                FingerprintText(CertificateHash('A')) + ", key spki:" + FingerprintText(KeyHash('A')) + ")");
}

}  // namespace
}  // namespace quelbar::net
