// Reading a small file whole (a profile, a CA certificate, a password file,
// a kept session) with the C library alone: the C++ streams would pull their
// locale machinery into the Windows program for a few reads.
//
// A file is opened without waiting on it and judged by its descriptor: a
// FIFO, a device or a folder in a file's place is refused at once, so no
// read can outlast the run's time (a regular file's read never waits on
// another process).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "text/secret.h"

namespace quelbar {

struct OpenRule {
  // Whether a symbolic link in the last place is followed (a file of our own
  // is never a link: one there was put by someone else).
  bool followLinks = true;
  // A folder's descriptor the path is relative to (POSIX); -1: the current folder.
  int folder = -1;
};

// A regular file open to read, its status taken from the descriptor. -1,
// with the reason naming `shown`, when it cannot be opened or is no regular
// file (a FIFO, a device, a folder).
int OpenRegularFile(const std::string& path, const OpenRule& rule, struct stat& status, std::string& problem,
                    const std::string& shown);
// Reads the open file whole, at most `limit` bytes, and closes it. False with
// the reason naming `shown`.
bool ReadOpenedFile(int descriptor, std::size_t limit, Secret& bytes, std::string& problem, const std::string& shown);
bool ReadOpenedFile(int descriptor, std::size_t limit, std::string& bytes, std::string& problem, const std::string& shown);

// A stream over the open file (to read); nullptr, with the descriptor
// closed, when none can be made.
std::FILE* FileOfDescriptor(int descriptor);

// The file's bytes, at most `limit` of them; nothing, with the reason, when
// it cannot be opened or read or is no regular file.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string& problem);
// The same with errno saying why (EINVAL for no regular file).
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit = 1024 * 1024);

}  // namespace quelbar
