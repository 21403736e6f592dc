// What both implementations of the HTTPS seam decide alike once they have
// the server's certificates: whether a pin matches, and how an untrusted
// certificate is named.
#pragma once

#include <string>

#include "plc/https_connection.h"

namespace quelbar::plc {

// True when the leaf's fingerprint, or that of any further certificate the
// server presented, is among the pins.
bool MatchesPin(const TrustSettings& trust, const PeerCertificate& peer);

// The reason for Untrusted: names the leaf's fingerprint, the line that
// would pin it. caProblem: why the CA file did not vouch for it (empty when
// there is no CA file).
std::string UntrustedText(const TrustSettings& trust, const PeerCertificate& peer, const std::string& caProblem);

}  // namespace quelbar::plc
