/*
 * Writes a channel's value as text and builds timing channels, which leave isFloat false so that
 * their milliseconds are written as an integer.
 */
#include "report/channel.h"

#include "text/number_text.h"

namespace quelbar {

std::string Channel::ValueText() const {
  if (!isFloat) return std::to_string(integer);
  return FloatText(real).value_or("U");
}

Channel Channel::Timing(std::string name, std::int64_t milliseconds, ChannelRole role) {
  Channel channel;
  channel.name = std::move(name);
  channel.unit = " mSec";
  channel.kind = ChannelKind::Timing;
  channel.role = role;
  channel.integer = milliseconds;
  return channel;
}

}  // namespace quelbar
