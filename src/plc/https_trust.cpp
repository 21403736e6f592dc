/*
 * Compares the presented certificates with the configured pins, and words the message for a
 * certificate that was accepted by neither a pin nor the CA file.
 */
#include "plc/https_trust.h"

#include <algorithm>

namespace quelbar::plc {

bool MatchesPin(const TrustSettings& trust, const PeerCertificate& peer) {
  // Checked first, so that a leaf that was never filled in is not compared with the pins.
  if (!peer.seen) return false;
  const auto pinned = [&trust](const Sha256& fingerprint) {
    return std::find(trust.pins.begin(), trust.pins.end(), fingerprint) != trust.pins.end();
  };
  return pinned(peer.leaf) || std::any_of(peer.chain.begin(), peer.chain.end(), pinned);
}

std::string UntrustedText(const TrustSettings& trust, const PeerCertificate& peer, const std::string& caProblem) {
  if (!peer.seen) return "the server presented no certificate";
  std::string text = "the server's certificate, SHA-256 " + FingerprintText(peer.leaf) + ",";
  if (!trust.pins.empty()) text += " matches no pin";
  // With pins and a CA file both reasons are given, joined as "matches no pin and ..."; without
  // pins caProblem follows the comma directly.
  if (!trust.caFile.empty()) text += std::string(trust.pins.empty() ? "" : " and") + " " + caProblem;
  if (trust.pins.empty() && trust.caFile.empty()) text += " is trusted by no pin and no CA file";
  return text;
}

}  // namespace quelbar::plc
