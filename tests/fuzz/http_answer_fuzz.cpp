// The HTTP answer reader over any bytes a server may send. The first two
// bytes choose the body's cap and the size of the pieces the answer arrives
// in; the rest is the stream. Whatever the pieces, the outcome must be the
// same as for the whole stream at once, a body never exceeds its cap, and a
// failure always says why.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "plc/network/http_answer.h"

namespace {

using fuzzing::Require;
using quelbar::net::HttpAnswer;
using quelbar::net::HttpsStatus;

HttpAnswer Read(std::string_view stream, std::size_t maxBody, std::size_t pieceSize, bool ends) {
  HttpAnswer answer(maxBody, 512);
  for (std::size_t at = 0; at < stream.size(); at += pieceSize) {
    const HttpAnswer::State state = answer.Feed(stream.substr(at, pieceSize));
    Require(state == answer.state(), "Feed returns the state");
  }
  if (ends) answer.FeedEnd();
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t maxBody = data[0] & 0x7F;
  const bool ends = (data[0] & 0x80) != 0;
  const std::size_t pieceSize = 1 + data[1] % 16;
  const std::string_view stream = fuzzing::Bytes(data + 2, size - 2);

  const HttpAnswer whole = Read(stream, maxBody, stream.size() + 1, ends);
  const HttpAnswer pieces = Read(stream, maxBody, pieceSize, ends);
  Require(whole.state() == pieces.state(), "the pieces do not change the outcome");
  Require(whole.body().size() <= maxBody, "the body stays within its cap");
  if (whole.state() == HttpAnswer::State::Done) {
    Require(whole.status() == pieces.status() && whole.body() == pieces.body(), "the same answer from the pieces");
    Require(whole.status() >= 200 && whole.status() <= 999, "a final status");
  }
  if (whole.state() == HttpAnswer::State::Failed) {
    Require(whole.problem().status == pieces.problem().status && whole.problem().text == pieces.problem().text,
            "the same problem from the pieces");
    Require(whole.problem().status == HttpsStatus::BadAnswer || whole.problem().status == HttpsStatus::TooBig ||
                whole.problem().status == HttpsStatus::Closed,
            "a failure is a bad or too big answer, or none at all");
    // Only a stream that ended before its first byte is closed without an answer.
    Require((whole.problem().status == HttpsStatus::Closed) == (ends && stream.empty()),
            "closed without an answer exactly when no byte came");
    Require(!whole.problem().text.empty(), "a failure says why");
  }
  if (ends) Require(whole.state() != HttpAnswer::State::NeedMore, "the end of the stream decides");
  return 0;
}
