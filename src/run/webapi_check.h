// "/Check" on the Web API road: the API's version, methods and rights, the
// user's session, the controller, and the health items and values, one line
// each, with the reason where a read failed.
#pragma once

#include <string>
#include <vector>

#include "run/health_words.h"
#include "run/value_line.h"

namespace quelbar {

struct Run;
struct ProfileSettings;
class WebScan;

// One line of the diagnosis; a line that was not read counts as a failure.
void AddRequestLine(Run& run, const std::string& label, const std::string& detail, bool read = true);
// How the profile trusts the certificate, in a few words.
std::string TrustWord(const ProfileSettings& profile);
// Asks and shows everything but the certificate, which the caller adds last.
void Diagnose(Run& run, WebScan& scan, const HealthChoice& choice, const std::vector<ValueDefinition>& values);

}  // namespace quelbar
