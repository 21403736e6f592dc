/*
 * Keeps confidential bytes in one heap buffer and zeroes that buffer before giving it up.
 * Appending grows through Reserve, which copies into a new buffer and wipes the old one before it
 * is freed, while moves hand the buffer over and leave the source empty. AppendJsonString writes
 * quoted and escaped text straight into such a buffer, relying on Utf8Length to tell whole
 * sequences from broken bytes.
 */
#include "text/secret.h"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace quelbar {

void WipeBytes(void* data, std::size_t size) {
  if (data == nullptr || size == 0) return;
#if defined(_WIN32)
  SecureZeroMemory(data, size);
#else
  // Stores through a volatile pointer are side effects the optimiser must keep.
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
#endif
}

void WipeString(std::string& text) {
  // Growing the string to its capacity needs no reallocation and makes the whole buffer
  // addressable, so bytes left by an earlier, longer value are zeroed too.
  text.resize(text.capacity());
  WipeBytes(text.data(), text.size());
  text.clear();
}

Secret::Secret(Secret&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(other.size_), capacity_(other.capacity_) {
  // Moving the pointer leaves it null, but the counts are plain copies. Left unchanged, they would
  // let a later Append believe it has room and write to a null buffer.
  other.size_ = 0;
  other.capacity_ = 0;
}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    // The old buffer must be zeroed here, because the pointer assignment below frees it.
    Wipe();
    bytes_ = std::move(other.bytes_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

void Secret::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  std::unique_ptr<char[]> grown(new char[capacity]);
  if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
  // Allocation and copy come first, so a failed allocation leaves the secret as it was. On the
  // first reservation the old buffer is null, which WipeBytes skips.
  WipeBytes(bytes_.get(), capacity_);
  bytes_ = std::move(grown);
  capacity_ = capacity;
}

Secret& Secret::Append(std::string_view text) {
  if (text.empty()) return *this;
  // Doubling keeps repeated small appends from copying each time. With capacity 16 and size 10,
  // adding 8 bytes reserves 32 (not 18), and adding 40 reserves 50. The text must not lie in this
  // secret's own buffer, which growing wipes and frees.
  if (size_ + text.size() > capacity_) Reserve(std::max<std::size_t>(size_ + text.size(), capacity_ * 2));
  std::memcpy(bytes_.get() + size_, text.data(), text.size());
  size_ += text.size();
  return *this;
}

void Secret::Shorten(std::size_t size) {
  if (size >= size_) return;
  WipeBytes(bytes_.get() + size, size_ - size);
  size_ = size;
}

void Secret::Wipe() {
  WipeBytes(bytes_.get(), capacity_);
  bytes_.reset();
  size_ = 0;
  capacity_ = 0;
}

namespace {

// The length of the well-formed UTF-8 sequence at `at`; 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  // The narrowed ranges refuse overlong forms (after E0 and F0), surrogates (after ED) and values
  // above U+10FFFF (after F4). ED A0 80, for instance, gives 0.
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Checked before the following bytes are read, so a sequence cut off by the end of the text
  // gives 0.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

void AppendJsonString(Secret& target, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  // Enough for the text and its two quotes. Escapes and replacements need more, and Append then
  // grows the buffer.
  target.Reserve(target.size() + text.size() + 2);
  target.Append('"');
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8Length(text, i);
    if (length == 0) {
      // Only one byte is skipped per replacement, so the next is judged afresh: E2 82 41 becomes
      // two replacement characters and "A".
      target.Append("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    if (length > 1) {
      target.Append(text.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '"': target.Append("\\\""); break;
      case '\\': target.Append("\\\\"); break;
      case '\b': target.Append("\\b"); break;
      case '\f': target.Append("\\f"); break;
      case '\n': target.Append("\\n"); break;
      case '\r': target.Append("\\r"); break;
      case '\t': target.Append("\\t"); break;
      default:
        if (c < 0x20) {
          const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          target.Append(std::string_view(escaped, sizeof escaped));
        } else {
          target.Append(static_cast<char>(c));
        }
    }
    ++i;
  }
  target.Append('"');
}

// Without a line end the search gives npos and the whole text is returned. The view points into
// the caller's text and must not outlive it.
std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

}  // namespace quelbar
