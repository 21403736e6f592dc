/*
 * Opens a file, checks through its descriptor that it is a regular one, and reads it up to a
 * limit. OpenRegularFile hands out a descriptor that the caller then owns; ReadOpenedFile closes
 * it whether or not the read succeeds, and FileOfDescriptor passes it to a stream. Both
 * ReadOpenedFile forms share one template, so a Secret and a plain string are filled by the same
 * loop.
 */
#include "text/small_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quelbar {

namespace {

#if defined(_WIN32)
// Windows knows no FIFO in the file system's place of a file; a device or a
// folder is refused by the same test of the descriptor.
int OpenToRead(const std::string& path, const OpenRule&) { return ::_open(path.c_str(), _O_RDONLY | _O_BINARY); }
int CloseFile(int descriptor) { return ::_close(descriptor); }
long ReadSome(int descriptor, char* buffer, unsigned size) { return ::_read(descriptor, buffer, size); }
#else
int OpenToRead(const std::string& path, const OpenRule& rule) {
  // Non-blocking: opening a FIFO for reading would wait for a writer.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (rule.followLinks ? 0 : O_NOFOLLOW);
  // openat ignores the folder when the path is absolute.
  return ::openat(rule.folder >= 0 ? rule.folder : AT_FDCWD, path.c_str(), flags);
}
int CloseFile(int descriptor) { return ::close(descriptor); }
long ReadSome(int descriptor, char* buffer, unsigned size) { return static_cast<long>(::read(descriptor, buffer, size)); }
#endif

// Needs only size and append from its target. The descriptor is closed on each way out, so a
// caller must not close it again. Bytes read before a failure stay in the target.
template <typename Bytes>
bool ReadAll(int descriptor, std::size_t limit, Bytes& bytes, std::string& problem, const std::string& shown) {
  char buffer[4096];
  long count = 0;
  while (bytes.size() < limit) {
    // Never asks for more than the limit leaves: with a limit of 5000 and full reads, the first
    // asks for 4096 bytes and the second for 904. A longer file is cut there and still counts as
    // success.
    const std::size_t room = std::min(sizeof buffer, limit - bytes.size());
    count = ReadSome(descriptor, buffer, static_cast<unsigned>(room));
    // A signal interrupted the read before any data came, so it is simply tried again.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  // Saved at once, because closing the descriptor may change errno before the message is built.
  const int error = errno;
  // The stack buffer may have held a password, and leaving the function would not erase it.
  WipeBytes(buffer, sizeof buffer);
  CloseFile(descriptor);
  // The count is that of the last read: negative for a failure, zero at the end of the file,
  // positive when the limit stopped the loop.
  if (count < 0) {
    problem = "cannot read " + shown + ": " + std::strerror(error);
    return false;
  }
  return true;
}

// Secret's Append under the name a string has.
struct SecretBytes {
  // A reference, so the bytes land in the caller's own secret and any growth wipes the smaller
  // buffer.
  Secret& secret;
  std::size_t size() const { return secret.size(); }
  void append(const char* data, std::size_t count) { secret.Append(std::string_view(data, count)); }
};

}  // namespace

int OpenRegularFile(const std::string& path, const OpenRule& rule, struct stat& status, std::string& problem,
                    const std::string& shown) {
  const int descriptor = OpenToRead(path, rule);
  if (descriptor < 0) {
    // errno still tells the caller why (a missing file is no error to some).
    const int error = errno;
#if !defined(_WIN32)
    // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link, which
    // deserves a clearer message than the system's.
    if (error == ELOOP && !rule.followLinks) {
      problem = shown + " is a symbolic link";
      return -1;
    }
#endif
    problem = "cannot open " + shown + ": " + std::strerror(error);
    // Building the message may have changed errno, so the saved value is put back.
    errno = error;
    return -1;
  }
  // Judging the descriptor rather than the path means that the file checked is the file read, even
  // if the path is replaced in between.
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    const bool folder = S_ISDIR(status.st_mode);
    CloseFile(descriptor);
    problem = shown + (folder ? " is a folder, not a file" : " is no regular file (a pipe or a device)");
    // Set after the close and the message, so that neither can overwrite it.
    errno = EINVAL;
    return -1;
  }
  return descriptor;
}

bool ReadOpenedFile(int descriptor, std::size_t limit, Secret& bytes, std::string& problem, const std::string& shown) {
  SecretBytes target{bytes};
  return ReadAll(descriptor, limit, target, problem, shown);
}

bool ReadOpenedFile(int descriptor, std::size_t limit, std::string& bytes, std::string& problem,
                    const std::string& shown) {
  return ReadAll(descriptor, limit, bytes, problem, shown);
}

std::FILE* FileOfDescriptor(int descriptor) {
#if defined(_WIN32)
  std::FILE* file = ::_fdopen(descriptor, "rb");
#else
  std::FILE* file = ::fdopen(descriptor, "rb");
#endif
  // On success the stream owns the descriptor, and fclose closes both. On failure nobody would, so
  // it is closed here with errno kept.
  if (file == nullptr) {
    const int error = errno;
    CloseFile(descriptor);
    errno = error;
  }
  return file;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string& problem) {
  struct stat status {};
  // The default rule follows links and takes a relative path from the current folder.
  const int descriptor = OpenRegularFile(path, OpenRule{}, status, problem, path);
  if (descriptor < 0) return std::nullopt;
  std::string bytes;
  if (!ReadOpenedFile(descriptor, limit, bytes, problem, path)) return std::nullopt;
  return bytes;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit) {
  std::string problem;
  return ReadSmallFile(path, limit, problem);
}

}  // namespace quelbar
