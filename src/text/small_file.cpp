#include "text/small_file.h"

#include <cstdio>
#include <memory>

namespace quelbar {

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit) {
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < limit) {
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, count);
    if (count < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return std::nullopt;
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}

}  // namespace quelbar
