// A password or a session token on its way from where it is kept to the
// socket. It lives in one buffer of its own that is wiped when it is freed,
// replaced or grown, so no copy stays behind in freed memory; it cannot be
// copied by accident (Clone says so), and its bytes are reached only through
// Reveal, which every use names.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quelbar {

// Zeroes the bytes in a way the optimiser keeps.
void WipeBytes(void* data, std::size_t size);
// Zeroes the string's whole buffer (its capacity, not only its size) and empties it.
void WipeString(std::string& text);

class Secret {
 public:
  Secret() = default;
  // Room for `capacity` bytes from the start: building the secret in place
  // then never moves it.
  explicit Secret(std::size_t capacity) { Reserve(capacity); }
  explicit Secret(std::string_view text) { Append(text); }
  ~Secret() { Wipe(); }
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  // A deliberate second copy (a request handed to a thread of its own).
  Secret Clone() const { return Secret(Reveal()); }

  void Reserve(std::size_t capacity);
  Secret& Append(std::string_view text);
  Secret& Append(char c) { return Append(std::string_view(&c, 1)); }
  // Drops what follows the first `size` bytes, wiping it.
  void Shorten(std::size_t size);
  void Wipe();

  std::string_view Reveal() const { return {bytes_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The text as a JSON string, quoted and escaped, appended to the secret: a
// password in a login body, a token in the session file. Invalid UTF-8 is
// replaced (U+FFFD), as the rest of a request body has it.
void AppendJsonString(Secret& target, std::string_view text);

// The first line of the text, without its line end.
std::string_view FirstLine(std::string_view text);

}  // namespace quelbar
