/*
 * Turns the bytes of an HTTP/1.x response into a status, a reason and a body, however the stream
 * cuts them up. Feed appends to pending_ and Run works through it as a state machine: part_ says
 * what is expected next, at_ how far the reading has come. Parts made of lines go through TakeLine
 * to a reader that checks the line and picks the next part; body bytes are copied to body_ under
 * its cap. The first failure is final: Fail sets state_, and later calls of Feed and FeedEnd only
 * return it.
 */
#include "plc/network/http_answer.h"

#include <algorithm>

#include "text/text.h"
#include "text/peer_text.h"

namespace quelbar::net {

namespace {

// More hex digits than this would overflow 64 bits; no chunk comes near.
constexpr std::size_t kMaxChunkSizeDigits = 15;
// Eighteen digits always fit in 64 bits, so std::stoull cannot throw on a length that passed this
// cap and the digit check.
constexpr std::size_t kMaxLengthDigits = 18;
// A chunk's size line with its extensions.
constexpr std::size_t kMaxChunkLine = 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters of a header's name (RFC 9110 "token").
bool IsTokenCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Shown in problems, where a server's bytes may be anything.
std::string Excerpt(std::string_view text) {
  std::string shown;
  for (char c : text.substr(0, 40)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (text.size() > 40) shown += "...";
  return shown;
}

}  // namespace

HttpAnswer::~HttpAnswer() {
  WipeString(pending_);
  WipeString(body_);
}

HttpAnswer::HttpAnswer(std::size_t maxBody, std::size_t maxHead) : maxBody_(maxBody), maxHead_(maxHead) {}

HttpAnswer::State HttpAnswer::Fail(HttpsStatus status, std::string text) {
  state_ = State::Failed;
  problem_ = HttpsResult{status, std::move(text)};
  return state_;
}

bool HttpAnswer::TakeLine(std::string& line) {
  // The head and the trailers count together; a chunk's size line alone.
  const bool chunkLine = part_ == Part::ChunkSize || part_ == Part::ChunkEnd;
  // headBytes_ is not reset after an interim answer either, so a server that sends "100 Continue"
  // without end still reaches the cap.
  const std::size_t used = chunkLine ? 0 : headBytes_;
  const std::size_t limit = chunkLine ? kMaxChunkLine : maxHead_;
  const std::size_t end = pending_.find('\n', at_);
  // Without a line end the whole unread rest counts, so an endless line fails at the limit instead
  // of growing pending_. The line end counts too: "OK\r\n" takes 4 bytes.
  const std::size_t taken = (end == std::string::npos ? pending_.size() : end + 1) - at_;
  if (used + taken > limit) {
    Fail(HttpsStatus::BadAnswer, chunkLine ? "a chunk size line of the answer exceeds " + std::to_string(limit) + " bytes"
                                           : "the answer's head exceeds " + std::to_string(limit) + " bytes");
    return false;
  }
  if (end == std::string::npos) return false;
  line.assign(pending_, at_, end - at_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  at_ += taken;
  if (!chunkLine) headBytes_ += taken;
  return true;
}

// The length is tested first because the checks after it index up to line[11]. Any digit passes as
// the minor version, and a status below 100 is refused through line[9].
bool HttpAnswer::ReadStatusLine(const std::string& line) {
  // "HTTP/1.1 200 OK"; the reason may be missing.
  const bool shape = line.size() >= 12 && line.compare(0, 7, "HTTP/1.") == 0 && IsDigit(line[7]) && line[8] == ' ' &&
                     IsDigit(line[9]) && IsDigit(line[10]) && IsDigit(line[11]) && line[9] != '0' &&
                     (line.size() == 12 || line[12] == ' ');
  if (!shape) {
    Fail(HttpsStatus::BadAnswer, "not an HTTP/1.x answer: \"" + Excerpt(line) + "\"");
    return false;
  }
  status_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  // The reason phrase is the server's own words: data. It is cut where it is
  // shown, once any secret it echoes is masked.
  reason_ = line.size() > 13 ? PeerText(std::string_view(line).substr(13), {}, std::string::npos) : std::string();
  part_ = Part::Headers;
  return true;
}

bool HttpAnswer::ReadHeader(const std::string& line) {
  const std::size_t colon = line.find(':');
  const std::string_view name = std::string_view(line).substr(0, colon);
  // A space is no token character, so "Name : value" and a continuation line that starts with a
  // space both fail here.
  if (colon == std::string::npos || name.empty() || !std::all_of(name.begin(), name.end(), IsTokenCharacter)) {
    Fail(HttpsStatus::BadAnswer, "a broken header line in the answer: \"" + Excerpt(line) + "\"");
    return false;
  }
  const std::string key = Lower(name);
  const std::string value = Trim(std::string_view(line).substr(colon + 1));
  if (key == "content-length") {
    if (value.empty() || value.size() > kMaxLengthDigits || !std::all_of(value.begin(), value.end(), IsDigit)) {
      Fail(HttpsStatus::BadAnswer, "a broken Content-Length in the answer: \"" + Excerpt(value) + "\"");
      return false;
    }
    const std::uint64_t length = std::stoull(std::string(value));
    // The same length given twice is harmless; two different ones would leave it open where the
    // body ends.
    if (hasLength_ && length != length_) {
      Fail(HttpsStatus::BadAnswer, "the answer gives two different Content-Lengths");
      return false;
    }
    hasLength_ = true;
    length_ = length;
  } else if (key == "transfer-encoding") {
    // The last coding decides: chunked, or a body that runs to the end.
    const std::string codings = Lower(value);
    const std::size_t comma = codings.rfind(',');
    // For "gzip, chunked" the part after the last comma gives "chunked"; without a comma the whole
    // value is compared. Only the chunks are taken apart here: a body coded with gzip stays so in
    // body_.
    chunked_ = Trim(std::string_view(codings).substr(comma == std::string::npos ? 0 : comma + 1)) == "chunked";
    if (!chunked_) hasLength_ = false;
  }
  return true;
}

bool HttpAnswer::StartBody() {
  if (status_ < 200) {  // an interim answer ("100 Continue"); the real one follows
    status_ = 0;
    reason_.clear();
    // The interim answer's framing must not apply to the real one. length_ can keep its old value,
    // as it counts only while hasLength_ is set.
    chunked_ = hasLength_ = false;
    part_ = Part::StatusLine;
    return true;
  }
  // These two have no body whatever their headers say, so they are tested before the framing. A
  // 304 with a Content-Length would otherwise wait for bytes that never come.
  if (status_ == 204 || status_ == 304) {
    Finish();
  } else if (chunked_) {
    part_ = Part::ChunkSize;
  } else if (hasLength_) {
    // Refused on the announced length, before a byte of the body is stored.
    if (length_ > maxBody_) {
      Fail(HttpsStatus::TooBig, "the answer's body of " + std::to_string(length_) + " bytes exceeds " +
                                    std::to_string(maxBody_) + " bytes");
      return false;
    }
    remaining_ = length_;
    part_ = Part::FixedBody;
    // An empty body has to finish here: Run returns when pending_ is used up before it looks at
    // remaining_, and would wait for more bytes.
    if (remaining_ == 0) Finish();
  } else {
    part_ = Part::BodyToEnd;
  }
  return true;
}

bool HttpAnswer::ReadChunkSize(const std::string& line) {
  // "1a3f" or "1a3f;name=value": the extensions mean nothing to us.
  std::size_t at = 0;
  // "1a3f" grows as 1, 26, 419, 6719.
  std::uint64_t size = 0;
  while (at < line.size() && HexDigitValue(line[at]) >= 0) {
    if (at == kMaxChunkSizeDigits) break;
    size = size * 16 + static_cast<std::uint64_t>(HexDigitValue(line[at]));
    ++at;
  }
  const std::string rest = Trim(std::string_view(line).substr(at));
  // Reaching the digit cap is itself a failure, so 14 digits are the most a size may have, leading
  // zeros included.
  if (at == 0 || at == kMaxChunkSizeDigits || !(rest.empty() || rest.front() == ';')) {
    Fail(HttpsStatus::BadAnswer, "a broken chunk size in the answer: \"" + Excerpt(line) + "\"");
    return false;
  }
  if (size == 0) {
    part_ = Part::Trailers;
  } else if (size > maxBody_ - body_.size()) {
    Fail(HttpsStatus::TooBig, "the answer's body exceeds " + std::to_string(maxBody_) + " bytes");
    return false;
  } else {
    remaining_ = size;
    part_ = Part::ChunkData;
  }
  return true;
}

bool HttpAnswer::AddBody(std::string_view bytes) {
  // body_ never grows beyond maxBody_, so the subtraction cannot wrap, whereas adding the two
  // sizes might. With a cap of 10 and 8 bytes held, 2 more fit and 3 fail.
  if (bytes.size() > maxBody_ - body_.size()) {
    Fail(HttpsStatus::TooBig, "the answer's body exceeds " + std::to_string(maxBody_) + " bytes");
    return false;
  }
  body_.append(bytes);
  return true;
}

void HttpAnswer::Finish() {
  part_ = Part::Finished;
  state_ = State::Done;
}

HttpAnswer::State HttpAnswer::Feed(std::string_view bytes) {
  if (state_ != State::NeedMore) return state_;
  if (!bytes.empty()) anyBytes_ = true;
  pending_.append(bytes);
  Run();
  // What is left is an incomplete line, below its cap.
  if (state_ == State::NeedMore) {
    pending_.erase(0, at_);
  } else {
    // Done or Failed: the rest is dropped, be it bytes after the answer or the line that broke it.
    pending_.clear();
  }
  // Has to come after the erase, which needs the old position.
  at_ = 0;
  return state_;
}

// Loops until the answer is complete, has failed, or the current part needs bytes that have not
// arrived. The readers' results can be ignored, because a failure also shows in state_, which the
// loop tests.
void HttpAnswer::Run() {
  std::string line;
  while (state_ == State::NeedMore) {
    switch (part_) {
      case Part::FixedBody:
      case Part::ChunkData: {
        if (at_ == pending_.size()) return;
        // With 10 bytes remaining and 4 pending, 4 are taken and 6 remain. With more pending than
        // remaining, the surplus stays for the next part. The minimum is taken in 64 bits, so the
        // cast cannot cut it.
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, pending_.size() - at_));
        if (!AddBody(std::string_view(pending_).substr(at_, size))) return;
        at_ += size;
        remaining_ -= size;
        if (remaining_ == 0) {
          if (part_ == Part::FixedBody) {
            Finish();
          } else {
            part_ = Part::ChunkEnd;
          }
        }
        break;
      }
      case Part::BodyToEnd:
        if (AddBody(std::string_view(pending_).substr(at_))) at_ = pending_.size();
        return;
      case Part::Finished:
        return;
      default: {
        if (!TakeLine(line)) return;
        switch (part_) {
          case Part::StatusLine:
            ReadStatusLine(line);
            break;
          case Part::Headers:
            if (line.empty()) {
              StartBody();
            } else {
              ReadHeader(line);
            }
            break;
          case Part::ChunkSize:
            ReadChunkSize(line);
            break;
          case Part::ChunkEnd:
            // The line end after a chunk's data is read as a line of its own, which must be empty;
            // anything before it means that the data runs on past the announced size.
            if (!line.empty()) {
              Fail(HttpsStatus::BadAnswer, "a chunk of the answer is longer than its size says");
            } else {
              part_ = Part::ChunkSize;
            }
            break;
          case Part::Trailers:
            if (line.empty()) Finish();  // trailer fields mean nothing to us
            break;
          default:
            break;
        }
      }
    }
  }
}

HttpAnswer::State HttpAnswer::FeedEnd() {
  if (state_ != State::NeedMore) return state_;
  switch (part_) {
    case Part::BodyToEnd:
      Finish();
      return state_;
    // anyBytes_ stays set after an interim answer, so an end while the real status line is awaited
    // is a BadAnswer and not Closed.
    case Part::StatusLine:
      // Nothing of the request was answered: it may go again on a new connection.
      if (!anyBytes_) return Fail(HttpsStatus::Closed, "the server closed the connection without an answer");
      [[fallthrough]];
    case Part::Headers:
      return Fail(HttpsStatus::BadAnswer, "the answer ended within its head");
    case Part::FixedBody:
      return Fail(HttpsStatus::BadAnswer, "the answer ended after " + std::to_string(body_.size()) + " of " +
                                              std::to_string(length_) + " bytes of its body");
    // The chunk parts and the trailers. The empty line after the last chunk is required, so an end
    // before it fails even when all data has arrived.
    default:
      return Fail(HttpsStatus::BadAnswer, "the answer ended within its chunks, after " +
                                              std::to_string(body_.size()) + " bytes");
  }
}

}  // namespace quelbar::net
