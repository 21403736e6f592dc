/*
 * Gives a test its own directory, helpers to fill it and read files back, and removal when the
 * object goes out of scope.
 */
#include "common/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quelbar-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs the string's writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Readable by an unprivileged user, for the tests that drop privileges.
  ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken away the owner's rights, which would block removal. Errors are ignored
  // because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  // The temporary stream is closed at the end of this statement, so the content is in the file
  // when Write returns.
  std::ofstream(File(name), std::ios::binary) << content;
}

void TempDir::WritePrivate(const std::string& name, const std::string& content) const {
  Write(name, content);
#if !defined(_WIN32)
  ::chmod(File(name).c_str(), 0600);
#endif
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace testing_support
