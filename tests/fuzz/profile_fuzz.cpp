// The profile reader on arbitrary file contents: the settings come out the
// same however the file is cut into pieces, no value grows past 99
// characters, and acceptance ends in settings or the profile error, never in
// a crash.
#include <initializer_list>

#include "fuzz/fuzz_support.h"
#include "run/errors.h"
#include "run/profile.h"
#include "text/ascii_case.h"
#include "text/text.h"

namespace {

bool SameSettings(const quelbar::ProfileSettings& a, const quelbar::ProfileSettings& b) {
  return a.IpAddress == b.IpAddress && a.RackText == b.RackText && a.SlotText == b.SlotText &&
         a.PlcFamily == b.PlcFamily && a.LocalTsap == b.LocalTsap && a.RemoteTsap == b.RemoteTsap &&
         a.ConnectionType == b.ConnectionType && a.ProfileName == b.ProfileName && a.Description == b.Description &&
         a.TimeoutText == b.TimeoutText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view file = fuzzing::Bytes(data, size);
  fuzzing::CaptureHost host;
  quelbar::Run run(host);
  run.profilePath = "fuzz.prf";

  quelbar::ProfileLineReader whole(run.profile);
  whole.Take(file);
  whole.Finish();

  // Piece sizes from 1 to 11 bytes, drawn from the contents themselves, so that
  // line ends and Ctrl-Z fall on every kind of boundary.
  quelbar::ProfileSettings pieces;
  quelbar::ProfileLineReader reader(pieces);
  std::size_t at = 0;
  while (at < size) {
    const std::size_t step = (at * 7 + data[at]) % 11 + 1;
    if (!reader.Take(file.substr(at, step))) break;
    at += step;
  }
  reader.Finish();
  fuzzing::Require(SameSettings(run.profile, pieces), "the same file in pieces gives other settings");

  const quelbar::ProfileSettings& p = run.profile;
  for (const std::string* value : {&p.IpAddress, &p.RackText, &p.SlotText, &p.PlcFamily, &p.LocalTsap,
                                   &p.RemoteTsap, &p.ProfileName, &p.Description}) {
    fuzzing::Require(value->size() <= 99, "a value longer than 99 characters");
  }
  fuzzing::Require(p.ConnectionType <= 3, "a connection type other than 0 to 3");

  try {
    if (quelbar::AcceptProfile(run)) {
      // The Web API road needs no rack and slot.
      fuzzing::Require(!p.IpAddress.empty() && (p.WebApi || (!p.RackText.empty() && !p.SlotText.empty())),
                       "accepted without address, rack or slot");
      const std::string road = quelbar::Trim(p.WebApiText);
      fuzzing::Require(p.WebApi == (!road.empty() && !quelbar::EqualsIgnoringAsciiCase(road, "Off")),
                       "the Web API road taken or left otherwise than its key says");
    }
  } catch (const quelbar::ProfileError&) {
    // A rack or slot that is no whole number: the run's escaping error.
  }
  return 0;
}
