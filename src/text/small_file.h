// Reading a small file whole (a CA certificate, a password file) with the C
// library alone: the C++ streams would pull their locale machinery into the
// Windows program for two reads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quelbar {

// The file's bytes, at most `limit` of them; nothing when it cannot be opened
// or read (errno then says why).
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit = 1024 * 1024);

}  // namespace quelbar
