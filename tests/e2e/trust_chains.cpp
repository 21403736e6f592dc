/*
 * Builds one set of certificates and a table of trust decisions that refer to them. The set is
 * made on first use and shared from then on, so the pins and the server's certificate in a case
 * come from the same keys. The table holds only names and member pointers: a runner picks the
 * server's certificate out of Made() and turns each pin name into a fingerprint with PinText. A
 * new certificate needs a member and a step in Make(), and a branch in PinText if a case is to pin
 * it.
 */
#include "e2e/trust_chains.h"

#include <stdexcept>

namespace trust_chains {

using quelbar::tls::Certificate;
using quelbar::tls::CertificateOptions;

namespace {

// The attacker's own certificate presented with a copy of another's.
Certificate Beside(const Certificate& copied) {
  Certificate attacker = quelbar::tls::MakeSelfSigned("plc-17.test");
  const std::string marker = "-----BEGIN CERTIFICATE-----";
  // The copied certificate alone, without what was presented after it.
  const std::size_t second = copied.certPem.find(marker, marker.size());
  // The search for a second marker starts behind the first, so a chain such as leaf and ca is cut
  // where ca begins. With a single certificate find gives npos and substr takes the whole text.
  // The copy goes after the new certificate, and keyPem stays the new one's: the server holds no
  // key for the copy.
  attacker.certPem += copied.certPem.substr(0, second);
  return attacker;
}

// The order follows the signatures: ca comes before all it signs, and leaf before renewed, which
// takes its key.
Certificates Make() {
  Certificates made;
  made.ca = quelbar::tls::MakeCa("Loopback Test CA");
  made.leaf = quelbar::tls::MakeSignedBy(made.ca, "plc-17.test");
  made.selfSigned = quelbar::tls::MakeSelfSigned("plc-17.test");
  CertificateOptions renewal;
  // With leaf's key the key fingerprint stays the same while the certificate's own changes. That
  // is why "spki:leaf" accepts the renewed certificate and "leaf" refuses it.
  renewal.keyPem = made.leaf.keyPem;
  made.renewed = quelbar::tls::MakeSignedBy(made.ca, "plc-17.test", renewal);
  CertificateOptions intermediate;
  intermediate.isCa = true;
  // The intermediate is not kept in the set, so no case can pin it; it is seen only in the chain
  // that throughIntermediate presents.
  const Certificate middle = quelbar::tls::MakeSignedBy(made.ca, "Loopback Intermediate CA", intermediate);
  made.throughIntermediate = quelbar::tls::MakeSignedBy(middle, "plc-17.test");
  made.attackerWithCa = Beside(made.ca);
  made.attackerWithLeaf = Beside(made.leaf);
  CertificateOptions shortRsa;
  shortRsa.rsaBits = 1024;
  made.shortRsa = quelbar::tls::MakeSignedBy(made.ca, "plc-17.test", shortRsa);
  CertificateOptions sha1;
  sha1.sha1 = true;
  made.sha1 = quelbar::tls::MakeSignedBy(made.ca, "plc-17.test", sha1);
  return made;
}

// Expected in each case where pins alone are given and none of them matches.
const char kChanged[] = "the certificate changed since it was pinned: if the CPU was given a new certificate, check it "
                        "on the CPU before pinning it; otherwise someone may be posing as the CPU";

}  // namespace

const Certificates& Made() {
  // A local static is initialized once, even when several threads call at the same time, and the
  // reference stays valid until the program ends.
  static const Certificates made = Make();
  return made;
}

std::string PinText(const std::string& name) {
  // "spki:" is 5 characters long, so "spki:ca" leaves "ca" as the name and gives "spki:" followed
  // by ca's key fingerprint, while "ca" gives the fingerprint of the whole certificate. A name
  // without a branch below throws, so a typing error in the table cannot pass for a pin that does
  // not match.
  const bool key = name.rfind("spki:", 0) == 0;
  const std::string which = key ? name.substr(5) : name;
  const Certificate& certificate = which == "ca"           ? Made().ca
                                   : which == "leaf"       ? Made().leaf
                                   : which == "selfSigned" ? Made().selfSigned
                                   : which == "shortRsa"   ? Made().shortRsa
                                   : which == "sha1"       ? Made().sha1
                                                           : throw std::invalid_argument("no certificate " + name);
  return key ? "spki:" + certificate.keyFingerprint : certificate.fingerprint;
}

const std::vector<TrustCase>& Cases() {
  // The fields are name, server, pins, CA file, verdict and words; only Sha1UnderTheCaFile adds a
  // seventh, its words under Wine. Words can go with a trusted case as well: a 1024-bit key is
  // refused under the pinned ca but accepted with a note when that certificate is pinned itself.
  static const std::vector<TrustCase> cases = {
      {"LeafPinned", &Certificates::selfSigned, {"selfSigned"}, "", true, ""},
      {"LeafKeyPinned", &Certificates::selfSigned, {"spki:selfSigned"}, "", true, ""},
      {"LeafPinnedAmongOthers", &Certificates::leaf, {"selfSigned", "leaf"}, "", true, ""},
      {"CaPinned", &Certificates::leaf, {"ca"}, "", true, ""},
      {"CaKeyPinned", &Certificates::leaf, {"spki:ca"}, "", true, ""},
      {"CaPinnedThroughAnIntermediate", &Certificates::throughIntermediate, {"ca"}, "", true, ""},
      {"CaFile", &Certificates::leaf, {}, "ca", true, ""},
      {"CaFileAfterAPinThatDoesNotMatch", &Certificates::leaf, {"selfSigned"}, "ca", true, ""},
      {"RenewedOnTheSameKeyUnderItsKeyPin", &Certificates::renewed, {"spki:leaf"}, "", true, ""},
      {"RenewedUnderTheOldCertificatesPin", &Certificates::renewed, {"leaf"}, "", false, kChanged},
      {"CopiedCaBesideTheAttackersLeaf", &Certificates::attackerWithCa, {"ca"}, "", false, kChanged},
      {"CopiedCaKeyBesideTheAttackersLeaf", &Certificates::attackerWithCa, {"spki:ca"}, "", false, kChanged},
      {"CopiedLeafBesideTheAttackersLeaf", &Certificates::attackerWithLeaf, {"leaf"}, "", false, kChanged},
      {"CopiedLeafKeyBesideTheAttackersLeaf", &Certificates::attackerWithLeaf, {"spki:leaf"}, "", false, kChanged},
      {"CopiedCaAgainstTheCaFile", &Certificates::attackerWithCa, {}, "ca", false, "it does not chain to the CA file"},
      {"SelfSignedAgainstTheCaFile", &Certificates::selfSigned, {}, "ca", false, "it does not chain to the CA file"},
      {"WrongPin", &Certificates::selfSigned, {"leaf"}, "", false, kChanged},
      {"CaPinOfAServerThatPresentsNoCa", &Certificates::selfSigned, {"ca"}, "", false, kChanged},
      {"ShortRsaKeyUnderThePinnedCa", &Certificates::shortRsa, {"ca"}, "", false,
       "its RSA key is shorter than 2048 bits"},
      {"ShortRsaKeyPinnedItself", &Certificates::shortRsa, {"shortRsa"}, "", true,
       "trusted only because it is pinned itself"},
      {"Sha1UnderTheCaFile", &Certificates::sha1, {}, "ca", false, "it is signed with SHA-1",
       "it does not chain to the CA file"},
      {"Sha1PinnedItself", &Certificates::sha1, {"sha1"}, "", true, "it is signed with SHA-1"},
      {"CaFileMissing", &Certificates::leaf, {}, "missing", false, "cannot be read"},
  };
  return cases;
}

}  // namespace trust_chains
