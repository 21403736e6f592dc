/*
 * Tells from the text alone, without a lookup, whether an address is a host name.
 */
#include "plc/host_names.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

namespace quelbar::plc {

namespace {

constexpr std::size_t kLongestName = 253;

bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

}  // namespace

bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > kLongestName) return false;
  bool onlyDigitsAndDots = true;
  for (char c : host) {
    if (!NameCharacter(c)) return false;
    if (c != '.' && (c < '0' || c > '9')) onlyDigitsAndDots = false;
  }
  return !onlyDigitsAndDots && inet_addr(host.c_str()) == INADDR_NONE;
}

}  // namespace quelbar::plc
