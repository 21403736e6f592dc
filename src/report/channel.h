// One channel of a scan: a named value that the monitor charts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report/range.h"

namespace quelbar {

// What a channel measures; the plugin flavour chooses its unit of measure by it.
enum class ChannelKind {
  Timing,  // milliseconds of one or more requests
  Count,   // a number of things, or a state as 0/1
  Value,   // a process value read from the controller
};

// Who made a channel, so that a renderer never has to know a channel by its name.
enum class ChannelRole {
  Timing,         // one timed request or group of requests
  ResponseTotal,  // "Pdu Response-Time": the sum of the timed requests
  Health,         // a health item of the controller
  Value,          // a process value, or the time its reads took
  Failures,       // how many failures the run reported
};

struct Channel {
  std::string name;
  // Shown beside the value: " mSec" for the timing channels, the profile's
  // unit for a process value.
  std::string unit;
  ChannelKind kind = ChannelKind::Timing;
  ChannelRole role = ChannelRole::Timing;
  bool isFloat = false;
  std::int64_t integer = 0;
  float real = 0;
  // Alarm limits: the monitor warns or alerts when the value lies where the
  // range alerts, and shows the message (PRTG) when one is given.
  std::optional<Range> warning;
  std::optional<Range> error;
  std::string warningMessage;
  std::string errorMessage;
  // A PRTG value lookup that shows the value as a word with a state (the
  // lookup file must be installed in PRTG); empty for none.
  std::string lookup;
  // A crossed range of this channel is named first among those of its state:
  // a restart or a changed program tells more than a slow answer.
  bool leads = false;
  // A duration in whole seconds (unit "s"): PRTG shows it with its own time
  // unit, the plugin form marks it "s".
  bool seconds = false;

  // The value as the documents write it: an integer, or the shortest decimal
  // that reads back to the same float, in the C locale ("U", the plugins'
  // mark for a value that cannot be told, for a NaN or an infinity).
  std::string ValueText() const;
  double Number() const { return isFloat ? static_cast<double>(real) : static_cast<double>(integer); }

  // A timing channel in " mSec"; its role says what it times.
  static Channel Timing(std::string name, std::int64_t milliseconds, ChannelRole role = ChannelRole::Timing);
};

}  // namespace quelbar
