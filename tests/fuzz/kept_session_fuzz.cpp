// The session file read back: whoever can write it chooses its bytes. A
// token that comes out must be fit for a header line (no line break, blank
// or byte outside printable ASCII: no request smuggling), and what is kept
// must come back the same from the text the probe writes of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "plc/webapi/webapi_protocol.h"
#include "run/session_store.h"

using fuzzing::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string problem;
  const quelbar::KeptSession session = quelbar::ParseKeptSession(text, problem);
  const std::string_view token = session.token.Reveal();
  Require(token.empty() || quelbar::webapi::IsTokenText(token), "a kept token fits a header line");
  Require(problem.empty() || token.empty(), "a refused file keeps no token");
  for (const char c : token) Require(c != '\r' && c != '\n', "no line break in a kept token");

  const quelbar::Secret written = quelbar::KeptSessionText(session);
  std::string again;
  const quelbar::KeptSession reread = quelbar::ParseKeptSession(written.Reveal(), again);
  Require(again.empty(), "what the probe writes it reads without a problem");
  Require(reread.token.Reveal() == token, "the token comes back the same");
  Require(reread.cpuHwid == session.cpuHwid, "the hardware id comes back the same");
  return 0;
}
