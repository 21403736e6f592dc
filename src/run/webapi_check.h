// "/Check" on the Web API road: the API's version, methods and rights, the
// user's session, the controller, and the health items and values, one line
// each (run/findings.h), with the reason where a read failed.
#pragma once

#include <string>
#include <vector>

#include "run/health_words.h"
#include "run/value_line.h"

namespace quelbar {

struct Run;
struct ProfileSettings;
class WebScan;

// How the profile trusts the certificate, in a few words.
std::string TrustWord(const ProfileSettings& profile);
// Asks and shows everything but the certificate, which the caller adds last.
void Diagnose(Run& run, WebScan& scan, const HealthChoice& choice, const std::vector<ValueDefinition>& values);

}  // namespace quelbar
