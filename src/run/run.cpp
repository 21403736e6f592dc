/*
 * Ends a text with CR LF and hands it to the host in one write.
 */
#include "run/run.h"

namespace quelbar {

void Run::WriteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  host.WriteStdout(line);
}

}  // namespace quelbar
