#include "report/channel.h"

#include <charconv>

namespace quelbar {

std::string Channel::ValueText() const {
  if (!isFloat) return std::to_string(integer);
  char buffer[64];
  // to_chars is independent of the locale and gives the shortest round trip.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, real);
  return std::string(buffer, result.ptr);
}

Channel Channel::Timing(std::string name, std::int64_t milliseconds) {
  Channel channel;
  channel.name = std::move(name);
  channel.unit = " mSec";
  channel.kind = ChannelKind::Timing;
  channel.integer = milliseconds;
  return channel;
}

}  // namespace quelbar
