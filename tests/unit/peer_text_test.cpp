/*
 * Checks PeerText against a table of raw texts, each with the secrets to hide and the room
 * allowed. A removed control or direction character leaves one space, however many bytes it took
 * in UTF-8, and spaces at the ends are trimmed.
 */
#include "text/peer_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quelbar::PeerText;

// A peer's text as any form shows it: no control character of any kind, no
// secret, and no more than its room.
TEST(PeerText, CleansMasksAndCuts) {
  const struct {
    const char* name;
    // A std::string so that a row can hold a NUL by giving its length, 9 in that case.
    std::string text;
    // An empty entry is ignored and masks nothing.
    std::vector<std::string_view> secrets;
    // Counts characters, not bytes, and includes the three dots: ten "x" in a room of 8 become
    // five and "...". Masking comes first, so "12345S3cretPW" shrinks from 13 characters to 8 and
    // fits into 10 uncut.
    std::size_t characters;
    std::string shown;
  } cases[] = {
      {"plain", "Address does not exist", {}, 200, "Address does not exist"},
      {"forged lines", "ok\r\nS7 OK - forged", {}, 200, "ok  S7 OK - forged"},
      {"NUL, ESC and DEL", std::string("a\0b\x1B[2Jc\x7F", 9), {}, 200, "a b [2Jc"},
      {"C1 control", "a\xC2\x9B" "31mb", {}, 200, "a 31mb"},
      {"line separator", "a\xE2\x80\xA8" "b", {}, 200, "a b"},
      {"direction override", "abc\xE2\x80\xAE" "fed", {}, 200, "abc fed"},
      {"isolate", "a\xE2\x81\xA6" "b", {}, 200, "a b"},
      {"other characters stay", "Stra\xC3\x9F" "e \xE2\x82\xAC", {}, 200, "Stra\xC3\x9F" "e \xE2\x82\xAC"},
      {"trimmed", "\t  padded \r\n", {}, 200, "padded"},
      {"secret", R"({"user":"monitor","password":"S3cretPW"})", {"S3cretPW"}, 200,
       R"({"user":"monitor","password":"***"})"},
      {"secrets, repeated", "tok tok pw", {"tok", "pw", ""}, 200, "*** *** ***"},
      {"secret with a line break", "pass\nword: pass\nword", {"pass\nword"}, 200, "***: ***"},
      {"cut", std::string(10, 'x'), {}, 8, "xxxxx..."},
      {"cut in characters", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", {}, 4, "\xC3\xA4..."},
      {"secret masked before the cut", "12345S3cretPW", {"S3cretPW"}, 10, "12345***"},
      {"fits", std::string(8, 'x'), {}, 8, std::string(8, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(PeerText(c.text, c.secrets, c.characters), c.shown) << c.name;
}
