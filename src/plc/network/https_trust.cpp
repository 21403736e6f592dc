#include "plc/network/https_trust.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quelbar::net {

namespace {

// Controllers present a leaf and a CA, now and then an intermediate: a longer
// way up is no controller's.
constexpr std::size_t kMaxDepth = 6;

bool Among(const std::vector<Sha256>& list, const Sha256& hash) {
  return std::find(list.begin(), list.end(), hash) != list.end();
}

// What the best way up from the leaf found.
struct Way {
  bool found = false;       // the leaf reaches a pinned CA or the CA file
  bool strong = false;      // ... with no weak key or digest on the way
  bool viaCa = false;       // ... through a CA rather than the leaf's own pinned key
};

class Walker {
 public:
  Walker(const TrustSettings& trust, const ChainFacts& chain) : trust_(trust), chain_(chain) {}

  const CertificateFacts& At(std::size_t index) const {
    return index < chain_.presented.size() ? chain_.presented[index] : chain_.caFile[index - chain_.presented.size()];
  }
  std::size_t Count() const { return chain_.presented.size() + chain_.caFile.size(); }
  bool InCaFile(std::size_t index) const { return index >= chain_.presented.size(); }

  // The best way from `subject` up to an anchor; `weak` says whether the way
  // so far (below `subject`) had a weak key or digest.
  Way Up(std::size_t subject, bool weak, std::vector<bool>& onWay, std::size_t depth) const {
    const CertificateFacts& facts = At(subject);
    weak = weak || facts.weakKey;
    Way best;
    // The leaf is an anchor by its key's pin, or when the CA file holds it
    // (a self-signed certificate given as its own CA).
    const bool leafInCaFile = subject == 0 && std::any_of(chain_.caFile.begin(), chain_.caFile.end(),
                                                          [&facts](const CertificateFacts& ca) {
                                                            return ca.fingerprint == facts.fingerprint;
                                                          });
    const bool pinnedHere = subject == 0 ? Among(trust_.keyPins, facts.keyHash)
                                         : Among(trust_.pins, facts.fingerprint) || Among(trust_.keyPins, facts.keyHash);
    if (pinnedHere || leafInCaFile || InCaFile(subject)) {
      best.found = true;
      best.strong = !weak;
      best.viaCa = subject != 0 || leafInCaFile;
      if (best.strong) return best;
    }
    if (depth >= kMaxDepth || !chain_.signs) return best;
    const bool signatureWeak = weak || facts.weakSignature;
    onWay[subject] = true;
    for (std::size_t issuer = 0; issuer < Count(); ++issuer) {
      if (onWay[issuer] || !At(issuer).isCa || !chain_.signs(issuer, subject)) continue;
      const Way way = Up(issuer, signatureWeak, onWay, depth + 1);
      if (way.found && (!best.found || (way.strong && !best.strong))) {
        best = way;
        best.viaCa = true;
      }
      if (best.strong) break;
    }
    onWay[subject] = false;
    return best;
  }

 private:
  const TrustSettings& trust_;
  const ChainFacts& chain_;
};

bool HasPins(const TrustSettings& trust) { return !trust.pins.empty() || !trust.keyPins.empty(); }

std::string PinsText(const TrustSettings& trust) {
  std::string text;
  for (const Sha256& pin : trust.pins) text += (text.empty() ? "" : ", ") + FingerprintText(pin);
  for (const Sha256& pin : trust.keyPins) text += (text.empty() ? "" : ", ") + KeyPinText(pin);
  return text;
}

std::string PresentedText(const CertificateFacts& leaf) {
  return "presented: SHA-256 " + FingerprintText(leaf.fingerprint) + ", key " + KeyPinText(leaf.keyHash);
}

std::string WeaknessText(const CertificateFacts& leaf) {
  if (leaf.weakKey) return "its RSA key is shorter than 2048 bits";
  if (leaf.weakSignature) return "it is signed with SHA-1";
  return "a certificate it chains through has an RSA key shorter than 2048 bits or a SHA-1 signature";
}

}  // namespace

std::string KeyPinText(const Sha256& keyHash) { return "spki:" + FingerprintText(keyHash); }

std::string CaFileUnreadable(const std::string& path) {
  return "the CA file " + path + " cannot be read (" + std::strerror(errno) + ")";
}

std::string CaFileHoldsNone(const std::string& path) { return "the CA file " + path + " holds no certificate"; }

TrustVerdict JudgeTrust(const TrustSettings& trust, const ChainFacts& chain) {
  if (chain.presented.empty()) return {false, "the server presented no certificate"};
  const CertificateFacts& leaf = chain.presented[0];
  if (Among(trust.pins, leaf.fingerprint)) {
    if (!leaf.weakKey && !leaf.weakSignature) return {true, ""};
    return {true, "the certificate is weak (" + WeaknessText(leaf) + ") and trusted only because it is pinned itself"};
  }
  const Walker walker(trust, chain);
  std::vector<bool> onWay(walker.Count(), false);
  const Way way = walker.Up(0, false, onWay, 0);
  // Every refusal names both sides: what was pinned, and what came.
  const auto refused = [&trust, &leaf](const std::string& why) {
    return TrustVerdict{false, why + " (" + (HasPins(trust) ? "pinned: " + PinsText(trust) + "; " : "") +
                                   PresentedText(leaf) + ")"};
  };
  if (way.found && !way.strong) {
    return refused("it is weak (" + WeaknessText(leaf) + "); only a pin of this very certificate, SHA-256 " +
                   FingerprintText(leaf.fingerprint) + ", admits it");
  }
  if (way.found && way.viaCa && !leaf.forServers) {
    return refused("it is not made for a server: its extended key usage leaves out server authentication");
  }
  if (way.found) return {true, ""};
  std::string text;
  if (HasPins(trust)) {
    text = "the certificate changed since it was pinned: if the CPU was given a new certificate, check it on the "
           "CPU before pinning it; otherwise someone may be posing as the CPU";
  }
  if (!trust.caFile.empty()) {
    if (!text.empty()) text += "; and ";
    text += chain.caFileProblem.empty() ? "it does not chain to the CA file " + trust.caFile : chain.caFileProblem;
  }
  return refused(text.empty() ? "no pin and no CA file vouch for it" : text);
}

}  // namespace quelbar::net
