// What every road's sensor run writes the same way: the timing channels and
// their sum, the health and value channels after it, and the document's end
// (the failures channel and the closing text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "report/scan_result.h"
#include "run/health_words.h"

namespace quelbar {

struct Run;
struct ProfileSettings;

// The timing channels of a run, and their running total.
class Timing {
 public:
  explicit Timing(Run& run);
  void Write(const std::string& name, std::int64_t milliseconds);
  // The sum under `name`, with the profile's response-time limits.
  void WriteTotal(const ProfileSettings& profile, const char* name);

 private:
  ScanResult& output_;
  std::int64_t total_ = 0;
};

// The channels of the run's health findings, then (when given) the values'
// own timing channel, then the channels of the value findings.
void PlaceFindingChannels(Run& run, std::optional<std::int64_t> valuesTime);

// Whether the run shows its failures where PRTG looks: in a channel with a
// limit and in the closing text. Only for profiles with the newer keys, so
// that older profiles keep their documents.
bool CountsFailures(const Run& run);

// The values a PRTG sensor has room for: it takes at most 50 channels, and
// the road's own timing channels, the failures channel and the health
// channels come first. No bound for the other forms.
std::size_t RoomForValues(const Run& run, int roadChannels, const HealthChoice& health);

// Whether a run that judged no controller ends with PRTG's error document,
// which PRTG shows as Down: for profiles with the newer keys and for the
// options command line, so that older profiles keep their documents.
bool ShowsDown(const Run& run);

// The reasons of a run that judged no controller, as PRTG's error text:
// "(SPS) " and the run's name, then what decided the verdict first.
std::string DownText(Run& run);

// The failures channel where it is due, the closing text, and the end; for a
// run that shows Down and never reached the controller, the error document.
void EndSensorDocument(Run& run);

}  // namespace quelbar
