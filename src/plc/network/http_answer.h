// Reads an HTTP/1.x response as its bytes arrive: the status line, the
// headers, and the body by Content-Length, in chunks, or up to the end of
// the stream when the server gives neither. Everything it keeps is bounded:
// the head (status line, headers, chunk lines and trailers) and the body have
// caps, and a body beyond its cap ends the reading at once, so that a hostile
// server cannot make the probe hold more than the caps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plc/network/https_connection.h"

namespace quelbar::net {

// Heads of controllers' answers are a few hundred bytes.
inline constexpr std::size_t kMaxAnswerHead = 16 * 1024;

class HttpAnswer {
 public:
  enum class State { NeedMore, Done, Failed };

  explicit HttpAnswer(std::size_t maxBody, std::size_t maxHead = kMaxAnswerHead);
  // An answer may hold a fresh token: what was received is wiped.
  ~HttpAnswer();
  HttpAnswer(HttpAnswer&&) = default;
  HttpAnswer(const HttpAnswer&) = delete;
  HttpAnswer& operator=(const HttpAnswer&) = delete;

  // Takes the next bytes of the stream. Bytes after a complete answer are
  // ignored (nothing is pipelined).
  State Feed(std::string_view bytes);
  // The stream has ended: completes an answer whose body runs to the end,
  // and fails any other that is not complete yet.
  State FeedEnd();

  State state() const { return state_; }
  // The failure (BadAnswer or TooBig) with its reason, once Failed.
  const HttpsResult& problem() const { return problem_; }
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const std::string& body() const { return body_; }

 private:
  enum class Part { StatusLine, Headers, FixedBody, ChunkSize, ChunkData, ChunkEnd, Trailers, BodyToEnd, Finished };

  void Run();
  State Fail(HttpsStatus status, std::string text);
  // Reads one line from pending_ (without its CR LF or LF); false when none
  // is complete yet, or when it is over its cap (then Failed).
  bool TakeLine(std::string& line);
  bool ReadStatusLine(const std::string& line);
  bool ReadHeader(const std::string& line);
  bool StartBody();
  bool ReadChunkSize(const std::string& line);
  bool AddBody(std::string_view bytes);
  void Finish();

  std::size_t maxBody_;
  std::size_t maxHead_;
  State state_ = State::NeedMore;
  HttpsResult problem_;
  Part part_ = Part::StatusLine;
  std::string pending_;        // bytes received and not yet read
  std::size_t at_ = 0;         // how far pending_ has been read
  std::size_t headBytes_ = 0;  // head bytes taken so far, against maxHead_
  bool anyBytes_ = false;
  int status_ = 0;
  std::string reason_;
  bool chunked_ = false;
  bool hasLength_ = false;
  std::uint64_t length_ = 0;     // Content-Length
  std::uint64_t remaining_ = 0;  // of the fixed body or the current chunk
  std::string body_;
};

}  // namespace quelbar::net
