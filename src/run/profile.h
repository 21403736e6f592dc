// The profile: one small text file per sensor that names the controller to
// reach. The probe only reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelbar {

struct Run;
struct ProfileSettings;

// Reads the file at run.profilePath into run.profile. False when there is no
// such file or when address, rack or slot is missing: the run then ends
// silently. Throws ProfileError when the file cannot be read, is UTF-16 text,
// or rack or slot is not a whole number.
bool ReadProfile(Run& run);

// The first half of ReadProfile: reads the file's lines into run.profile and
// accepts nothing yet. False when there is no such file; throws ProfileError
// when the file cannot be read or is UTF-16 text.
bool ReadProfileLines(Run& run);

// Applies one line of a profile to the settings; false for a line that is no
// setting, which changes nothing. The line comes without its line end.
bool ApplyProfileLine(ProfileSettings& settings, std::string_view line);

// Cuts the bytes of a profile into lines, as they come in pieces of any size,
// and applies each line to the settings. A line feed ends a line (a carriage
// return is dropped), Ctrl-Z ends the file. Only the first characters of a line
// that can matter are kept, so memory stays flat for lines of any length.
// A UTF-8 byte-order mark in front of the first line is skipped; a UTF-16 one
// ends the file at once (nothing in it can be read as a setting). Lines that
// look like misspelt keys become hints of the settings.
class ProfileLineReader {
 public:
  explicit ProfileLineReader(ProfileSettings& settings) : settings_(settings) {}
  // Takes the next piece of the file; false once Ctrl-Z or a UTF-16
  // byte-order mark has ended it.
  bool Take(std::string_view piece);
  // Applies the last line when the file does not end with a line end.
  void Finish();
  // The file began with a UTF-16 byte-order mark.
  bool Utf16() const { return utf16_; }

 private:
  void TakeHead();
  void TakeByte(char c);
  void EndLine();

  ProfileSettings& settings_;
  std::string head_;  // the first bytes, until they show whether a byte-order mark begins the file
  bool startDecided_ = false;
  bool utf16_ = false;
  std::string line_;
  bool lineStarted_ = false;
  bool ended_ = false;
  std::uint64_t lineNumber_ = 0;
  std::uint64_t misspeltLines_ = 0;
};

// Normalises the type ("S7 - 300" is "S7-300") and parses it into Family.
void SettleFamily(ProfileSettings& settings);

// What ReadProfile does once the file is read: normalises the type, insists on
// address, rack and slot, and converts rack and slot (ProfileError when they
// are no whole numbers), adding hints on rack, slot and type.
bool AcceptProfile(Run& run);

}  // namespace quelbar
