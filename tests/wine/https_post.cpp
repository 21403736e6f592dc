// POSTs one JSON body through the host's HTTPS connection and prints what
// came of it, for the Linux tests that run the Windows build under Wine
// against a TLS server of their own:
//
//   https_post HOST PORT PINS|- [CAFILE|-] [TIMEOUT_MS]
//
// PINS: fingerprints separated by commas, a key's with "spki:" before it.
// First line: the outcome ("Ok", "Untrusted", ...), the HTTP status, the
// leaf's fingerprint, and the count of further certificates presented.
// Second line: the body on success, else the reason. Third line: the note on
// a trusted certificate.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/https_status_name.h"
#include "plc/network/https_connection.h"

int main(int argc, char** argv) {
  using namespace quelbar::net;
  if (argc < 4) {
    std::fprintf(stderr, "usage: https_post HOST PORT PIN|- [CAFILE|-] [TIMEOUT_MS]\n");
    return 2;
  }
  TrustSettings trust;
  const std::string pins = argv[3];
  for (std::size_t start = 0; pins != "-" && start < pins.size();) {
    std::size_t end = pins.find(',', start);
    if (end == std::string::npos) end = pins.size();
    std::string word = pins.substr(start, end - start);
    start = end + 1;
    const bool key = word.rfind("spki:", 0) == 0;
    const auto pin = ParseFingerprint(key ? word.substr(5) : word);
    if (!pin) {
      std::fprintf(stderr, "not a fingerprint: %s\n", word.c_str());
      return 2;
    }
    (key ? trust.keyPins : trust.pins).push_back(*pin);
  }
  if (argc > 4 && std::string(argv[4]) != "-") trust.caFile = argv[4];
  const int timeoutMs = argc > 5 ? std::atoi(argv[5]) : 5000;
  auto connection = MakeHttpsConnection();
  HttpsResult result = connection->Open({argv[1], static_cast<std::uint16_t>(std::atoi(argv[2]))}, trust, timeoutMs);
  HttpResponse response;
  if (result.ok()) {
    result = connection->Post("/api/jsonrpc", quelbar::Secret(std::string_view("wine-token")), R"([{"jsonrpc":"2.0","method":"Api.Ping","id":1}])",
                              timeoutMs, 1 << 20, response);
  }
  const PeerCertificate& peer = connection->Peer();
  std::printf("%s %d %s %zu\n", testing_support::HttpsStatusName(result.status), response.status,
              peer.seen ? FingerprintText(peer.leaf).c_str() : "-", peer.chain.size());
  std::printf("%s\n", result.ok() ? response.body.c_str() : result.text.c_str());
  std::printf("%s\n", peer.trustNote.c_str());
  connection->Close();
  return 0;
}
