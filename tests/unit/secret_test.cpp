// The one type that carries a password or a token: it cannot be copied by
// accident, keeps its bytes in one buffer, and wipes them.
#include "text/secret.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

using quelbar::Secret;

static_assert(!std::is_copy_constructible_v<Secret>, "a secret is copied only by Clone");
static_assert(!std::is_copy_assignable_v<Secret>, "a secret is copied only by Clone");
static_assert(std::is_nothrow_move_constructible_v<Secret>);
// Convertible here means implicit conversion alone, so the explicit construction from a
// std::string_view further down still compiles.
static_assert(!std::is_convertible_v<std::string, Secret>, "no string becomes a secret unnoticed");

TEST(Secret, BuildsInPlaceMovesAndClonesOnlyWhenAsked) {
  // The 4 puts no bytes into the secret: the 305 below are 4 for "pass", 1 for the colon and 300
  // for the x's.
  Secret built(4);
  built.Append("pass").Append(':').Append(std::string(300, 'x'));
  EXPECT_EQ(built.Reveal(), "pass:" + std::string(300, 'x')) << "growing keeps what was there";
  EXPECT_EQ(built.size(), 305u);

  Secret moved(std::move(built));
  EXPECT_TRUE(built.empty()) << "a moved-from secret holds nothing";  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.size(), 305u);

  const Secret copy = moved.Clone();
  EXPECT_EQ(copy.Reveal(), moved.Reveal());
  // Equal text would also hold for two secrets sharing one buffer, where wiping one would empty
  // the other.
  EXPECT_NE(copy.Reveal().data(), moved.Reveal().data()) << "a clone has a buffer of its own";

  // The argument is the length that stays, not the number of bytes cut: 305 bytes become the first
  // 4.
  moved.Shorten(4);
  EXPECT_EQ(moved.Reveal(), "pass");
  moved.Wipe();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.Reveal(), "");

  Secret assigned(std::string_view("old"));
  assigned = Secret(std::string_view("new"));
  EXPECT_EQ(assigned.Reveal(), "new");
}

TEST(Secret, WipesBytesAndStrings) {
  char bytes[32];
  for (char& c : bytes) c = 'k';
  quelbar::WipeBytes(bytes, sizeof bytes);
  for (const char c : bytes) EXPECT_EQ(c, '\0');

  std::string answer = R"({"token":"q9Zr2bXwP0aL7mYc4TnV8sKe"})";
  // The text is 36 bytes, more than the common libraries keep inside the string object, so a heap
  // buffer given back by the wipe would show as a smaller capacity.
  const std::size_t capacity = answer.capacity();
  quelbar::WipeString(answer);
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(answer.capacity(), capacity) << "wiped in place, not given back unwiped";
}

TEST(Secret, FirstLineEndsAtEitherLineEnd) {
  const struct {
    const char* text;
    const char* line;
  } kCases[] = {{"pw", "pw"}, {"pw\n", "pw"}, {"pw\r\nnext", "pw"}, {"pw\rnext", "pw"}, {"\nnext", ""}, {"", ""}};
  for (const auto& test : kCases) EXPECT_EQ(quelbar::FirstLine(test.text), test.line) << test.text;
}
