// The profile: one small text file per sensor that names the controller to
// reach. The probe only reads it.
#pragma once

#include <string>
#include <string_view>

namespace quelbar {

struct Run;
struct ProfileSettings;

// Reads the file at run.profilePath into run.profile. False when there is no
// such file or when address, rack or slot is missing: the run then ends
// silently. Throws ProfileError when the file cannot be read or rack or slot
// is not a whole number.
bool ReadProfile(Run& run);

// Applies one line of a profile to the settings; false for a line that is no
// setting, which changes nothing. The line comes without its line end.
bool ApplyProfileLine(ProfileSettings& settings, std::string_view line);

// Cuts the bytes of a profile into lines, as they come in pieces of any size,
// and applies each line to the settings. A line feed ends a line (a carriage
// return is dropped), Ctrl-Z ends the file. Only the first characters of a line
// that can matter are kept, so memory stays flat for lines of any length.
class ProfileLineReader {
 public:
  explicit ProfileLineReader(ProfileSettings& settings) : settings_(settings) {}
  // Takes the next piece of the file; false once Ctrl-Z has ended it.
  bool Take(std::string_view piece);
  // Applies the last line when the file does not end with a line end.
  void Finish();

 private:
  ProfileSettings& settings_;
  std::string line_;
  bool lineStarted_ = false;
  bool ended_ = false;
};

// What ReadProfile does once the file is read: normalises the type, insists on
// address, rack and slot, and converts rack and slot (ProfileError when they
// are no whole numbers).
bool AcceptProfile(Run& run);

}  // namespace quelbar
