// What CryptoAPI reads of the certificates a server presented over
// SChannel, for the decision shared with Linux (https_trust.h).
#pragma once

#include <windows.h>

#include <wincrypt.h>

#include "plc/network/https_connection.h"
#include "plc/network/https_trust.h"

namespace quelbar::net {

// What the server presented: the leaf and the rest of its certificate store
// (where SChannel puts the further certificates the server sent).
PeerCertificate PeerOf(PCCERT_CONTEXT leaf);

// The decision on what the server presented: the leaf, the rest of its
// store, and the CA file's certificates.
TrustVerdict JudgeCertificates(const TrustSettings& trust, PCCERT_CONTEXT leaf);

}  // namespace quelbar::net
