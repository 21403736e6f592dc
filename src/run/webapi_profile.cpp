/*
 * Reads the profile's raw Web API texts into the settings the run uses. AcceptWebApi first lets
 * AcceptRoad decide whether this road is taken at all; only then do the pins, the CA file, the
 * state folder and the login keys count. A bad entry does not stop the run: it is reported in
 * settings.Problems, and reading goes on with a default or without that entry.
 */
#include "run/webapi_profile.h"

#include <charconv>

#include "run/private_files.h"
#include "run/run_state.h"
#include "text/ascii_case.h"
#include "text/text.h"

namespace quelbar {

namespace {

// "https" or "https:PORT" (port 1 to 65535), in any case.
bool AcceptRoad(ProfileSettings& settings) {
  const std::string text = Trim(settings.WebApiText);
  // The false return makes AcceptWebApi skip all other Web API keys, so mistakes in them are not
  // reported either.
  if (text.empty() || EqualsIgnoringAsciiCase(text, "Off")) return false;
  // Set before the checks, so that a mistyped value still takes this road, over https.
  settings.WebApi = true;
  const std::string scheme = text.substr(0, 5);
  if (!EqualsIgnoringAsciiCase(scheme, "https")) {
    settings.Problems.push_back("SPS-WebApi.: \"" + settings.WebApiText + "\" is neither https nor https:PORT; the run uses https");
    return true;
  }
  if (text.size() == 5) return true;
  unsigned port = 0;
  // The text has at least six characters here, so text[5] exists; for "https:" the range is empty
  // and from_chars fails.
  const char* first = text.data() + 6;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, port);
  // "https:8443" passes; "https:443x" stops before its end, and "https:70000" is out of range.
  if (text[5] != ':' || error != std::errc() || end != last || port < 1 || port > 65535) {
    settings.Problems.push_back("SPS-WebApi.: \"" + settings.WebApiText + "\" has no port from 1 to 65535; the run uses 443");
    return true;
  }
  settings.WebApiPort = static_cast<std::uint16_t>(port);
  return true;
}

// Fingerprints of certificates, or "spki:" and that of a public key,
// separated by blanks, commas or semicolons; or Any.
void AcceptPins(ProfileSettings& settings) {
  const std::string text = Trim(settings.CertPinText);
  // Counts only as the whole text; among other words "Any" is read as a fingerprint.
  if (EqualsIgnoringAsciiCase(text, "Any")) {
    settings.Trust.acceptAny = true;
    return;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(" ,;\t", start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // Steps over one separator; the second one in "a, b" yields an empty word, which is skipped.
    start = end + 1;
    if (word.empty()) continue;
    // "spki:" names the certificate's public key rather than the certificate.
    const bool key = word.size() > 5 && EqualsIgnoringAsciiCase(word.substr(0, 5), "spki:");
    if (const auto pin = net::ParseFingerprint(key ? word.substr(5) : word)) {
      (key ? settings.Trust.keyPins : settings.Trust.pins).push_back(*pin);
    } else {
      // Costs only this word: pins before and after it are still taken.
      settings.Problems.push_back("SPS-CertPin: \"" + word + "\" is no SHA-256 fingerprint (64 hex digits, colons allowed)");
    }
  }
}

void AcceptStateFolder(ProfileSettings& settings) {
  const std::string text = Trim(settings.StateFolderText);
  if (EqualsIgnoringAsciiCase(text, "Off")) return;
  settings.StateFolder = text.empty() ? DefaultStateFolder() : text;
}

}  // namespace

void AcceptWebApi(ProfileSettings& settings) {
  if (!AcceptRoad(settings)) return;
  AcceptPins(settings);
  settings.Trust.caFile = Trim(settings.CaFileText);
  AcceptStateFolder(settings);
  // Trimmed, so a key with nothing but blanks counts as not given.
  const bool file = !Trim(settings.WebPasswordFile).empty();
  const bool variable = !Trim(settings.WebPasswordEnv).empty();
  if (!settings.WebPassword.empty() && file) {
    settings.Problems.push_back("SPS-Passwd.: and SPS-PwdFile: both given; the run takes the password file");
  }
  // With all three sources given, both this problem and the one above are reported, and both name
  // the password file as the one taken.
  if (variable && (file || !settings.WebPassword.empty())) {
    settings.Problems.push_back(file ? "SPS-PwdEnv.: and SPS-PwdFile: both given; the run takes the password file"
                                     : "SPS-Passwd.: and SPS-PwdEnv.: both given; the run takes the environment variable");
  }
  if (settings.WebUser.empty() && (!settings.WebPassword.empty() || !settings.WebPasswordFile.empty() || variable)) {
    // The key that holds it, so that the person reading this finds the line.
    const char* key = !settings.WebPasswordFile.empty() ? "SPS-PwdFile: " : variable ? "SPS-PwdEnv.: " : "SPS-Passwd.: ";
    settings.Problems.push_back(std::string(key) + "a password without SPS-User...: is not used; the calls go without a login");
  }
}

}  // namespace quelbar
