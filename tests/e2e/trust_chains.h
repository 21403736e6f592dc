// The certificates and trust settings that both hosts' HTTPS connections are
// judged by, against real TLS servers on loopback: one table of cases, run
// through the Linux connection directly and through the Windows build under
// Wine. What each case must decide mirrors the decision's own table
// (tests/unit/https_trust_test.cpp), with certificates made by mbedTLS.
// A certificate for client authentication only is not among them: mbedTLS
// will not serve it; the unit table holds that case.
#pragma once

#include <string>
#include <vector>

#include "tls_server/tls_server.h"

namespace trust_chains {

// Made once: RSA keys take a moment.
struct Certificates {
  quelbar::tls::Certificate ca;
  quelbar::tls::Certificate leaf;         // signed by ca, presented with it
  quelbar::tls::Certificate selfSigned;
  quelbar::tls::Certificate renewed;      // signed by ca anew, on leaf's key
  quelbar::tls::Certificate throughIntermediate;  // leaf <- intermediate CA <- ca, all presented
  quelbar::tls::Certificate attackerWithCa;       // the attacker's self-signed leaf and a copy of ca
  quelbar::tls::Certificate attackerWithLeaf;     // ... and a copy of leaf
  quelbar::tls::Certificate shortRsa;     // signed by ca, an RSA key of 1024 bits
  quelbar::tls::Certificate sha1;         // signed by ca with SHA-1
};
const Certificates& Made();

// A pin list as the profile writes it: certificates' fingerprints, and
// "spki:" and a key's.
struct TrustCase {
  const char* name;
  const quelbar::tls::Certificate Certificates::*server;
  std::vector<std::string> pins;  // "ca", "leaf", "spki:ca", ... named from Made()
  const char* caFile;             // "": none; "ca" its PEM; "missing" a file that is not there
  bool trusted;
  const char* words;              // in the refusal or the note; "": none
  // What the Windows program says instead, under Wine; nullptr: the same.
  // Wine's CryptoAPI verifies no ECDSA signature over SHA-1, so such a chain
  // ends before its weakness is seen (refused all the same).
  const char* wordsUnderWine = nullptr;
};
const std::vector<TrustCase>& Cases();

// The pin's text ("AB:..." or "spki:AB:...") for a name of TrustCase::pins.
std::string PinText(const std::string& name);

}  // namespace trust_chains
