/*
 * Turns a written S7 address into the numbers of a multi-read item, then settles which value type
 * may be read there. ParseS7Address picks the area from the prefix and hands the same Reader on to
 * ReadSizedPart or ReadNumbered, which continue where it stopped. TypeForAddress is a second step
 * that works on the parsed address. Failures give an empty optional and a text in `problem`, which
 * both entry points clear first.
 */
#include "plc/s7/s7_address.h"

#include <algorithm>

#include "plc/s7/s7_constants.h"
#include "text/ascii_case.h"

namespace quelbar {

namespace {

constexpr std::string_view kUnknownForm = "unknown address form";
// One more than this marks a number as too large, so callers can still tell 65535 from anything
// above it.
constexpr long kLargestNumber = 65535;

// Reads the address left to right; every step says whether it matched.
class Reader {
 public:
  // Borrows the text, which must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return position_ == text_.size(); }

  // The next characters, in any case.
  bool Take(std::string_view word) {
    // A failed match leaves the position alone, so the caller can try another form or ignore the
    // result, as with the optional "%". The position never passes the end, which keeps substr from
    // throwing.
    if (!EqualsIgnoringAsciiCase(text_.substr(position_, word.size()), word)) return false;
    position_ += word.size();
    return true;
  }

  // One of the letters, in any case: its upper-case form, or 0.
  char TakeOneOf(std::string_view upperLetters) {
    if (AtEnd()) return 0;
    const char c = AsciiUpper(text_[position_]);
    if (upperLetters.find(c) == std::string_view::npos) return 0;
    ++position_;
    return c;
  }

  // Decimal digits; values above kLargestNumber are kept as kLargestNumber + 1.
  std::optional<long> TakeNumber() {
    const std::size_t first = position_;
    long value = 0;
    while (!AtEnd() && text_[position_] >= '0' && text_[position_] <= '9') {
      // Capping at every digit prevents overflow on long input: 99999 goes 9, 99, 999, 9999,
      // 65536, and further digits leave it there. They are still consumed, so the next step sees
      // what follows the number.
      value = std::min(value * 10 + (text_[position_] - '0'), kLargestNumber + 1);
      ++position_;
    }
    // No digit at all is a mismatch, unlike a written 0.
    if (position_ == first) return std::nullopt;
    return value;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

std::optional<S7Address> Fail(std::string& problem, std::string_view why) {
  problem = std::string(why);
  return std::nullopt;
}

// The part after the area letter(s): "Xb.x", "Bb", "Wb", "Db" (sizeLetters
// "XBWD" in a DB) or "b.x", "Bb", "Wb", "Db" elsewhere.
std::optional<S7Address> ReadSizedPart(Reader& reader, S7Address address, bool bitNeedsX, std::string& problem) {
  // 0 means that no size letter was there and nothing was consumed. In a DB that is an error;
  // elsewhere the number follows directly, as in M10.3.
  const char size = reader.TakeOneOf(bitNeedsX ? "XBWD" : "BWD");
  if (size == 0 && bitNeedsX) return Fail(problem, kUnknownForm);
  const std::optional<long> offset = reader.TakeNumber();
  if (!offset) return Fail(problem, kUnknownForm);

  // Without a size letter the address is a bit, except V memory that ends after the number: V10 is
  // a byte, V10.3 a bit, and M10 fails for want of its ".".
  const bool bit = size == 'X' || (size == 0 && !(address.logoMemory && reader.AtEnd()));
  long bitNumber = 0;
  if (bit) {
    if (!reader.Take(".")) return Fail(problem, kUnknownForm);
    const std::optional<long> number = reader.TakeNumber();
    if (!number) return Fail(problem, kUnknownForm);
    bitNumber = *number;
  }
  // Form is checked before ranges, so MB99999x is an unknown form while MB99999 gets the offset
  // message.
  if (!reader.AtEnd()) return Fail(problem, kUnknownForm);
  if (*offset > kLargestNumber) return Fail(problem, "byte offset must be at most 65535");
  if (bit && bitNumber > 7) return Fail(problem, "bit number must be 0 to 7");

  switch (size) {
    case 'W':
      address.wordLength = kS7WordWord;
      break;
    case 'D':
      address.wordLength = kS7WordDWord;
      break;
    default:
      address.wordLength = bit ? kS7WordBit : kS7WordByte;
  }
  address.bytes = S7ElementBytes(address.wordLength);
  // DBX10.3 starts at 10 * 8 + 3 = 83, DBW10 at 10. The largest bit start, 65535 * 8 + 7 = 524287,
  // fits an int.
  address.start = static_cast<int>(bit ? *offset * 8 + bitNumber : *offset);
  return address;
}

std::optional<S7Address> ReadNumbered(Reader& reader, int area, int wordLength, std::string& problem) {
  const std::optional<long> number = reader.TakeNumber();
  if (!number || !reader.AtEnd()) return Fail(problem, kUnknownForm);
  if (*number > kLargestNumber) return Fail(problem, "timer or counter number must be at most 65535");
  S7Address address;
  address.area = area;
  address.wordLength = wordLength;
  address.start = static_cast<int>(*number);
  address.bytes = S7ElementBytes(wordLength);
  return address;
}

std::string_view WidthName(std::size_t bytes) {
  return bytes == 1 ? "byte" : bytes == 2 ? "word" : "double word";
}

}  // namespace

std::optional<S7Address> ParseS7Address(std::string_view text, std::string& problem) {
  problem.clear();
  Reader reader(text);
  reader.Take("%");

  if (reader.Take("DB")) {
    const std::optional<long> db = reader.TakeNumber();
    // Takes the second "DB" here so that the sized part begins at its letter: DB5.DBW4 leaves
    // "W4".
    if (!db || !reader.Take(".DB")) return Fail(problem, kUnknownForm);
    S7Address address;
    address.area = kS7AreaDb;
    address.dbNumber = static_cast<int>(*db);
    const std::optional<S7Address> parsed = ReadSizedPart(reader, address, true, problem);
    // Checked last, so a malformed rest or a bad offset is reported ahead of the DB number.
    // DB0.DBW2 gets this message, DB0.DBW the unknown form.
    if (parsed && (*db < 1 || *db > kLargestNumber)) return Fail(problem, "DB number must be 1 to 65535");
    return parsed;
  }

  S7Address address;
  switch (reader.TakeOneOf("IEQAMVTCZ")) {
    case 'I':
    case 'E':
      address.area = kS7AreaInputs;
      break;
    case 'Q':
    case 'A':
      address.area = kS7AreaOutputs;
      break;
    case 'M':
      address.area = kS7AreaFlags;
      break;
    case 'V':
      address.area = kS7AreaDb;
      address.dbNumber = 1;
      // This flag is what lets ReadSizedPart accept a bare Vb as a byte.
      address.logoMemory = true;
      break;
    case 'T':
      return ReadNumbered(reader, kS7AreaTimers, kS7WordTimer, problem);
    case 'C':
    case 'Z':
      return ReadNumbered(reader, kS7AreaCounters, kS7WordCounter, problem);
    default:
      return Fail(problem, kUnknownForm);
  }
  return ReadSizedPart(reader, address, false, problem);
}

std::optional<ValueType> TypeForAddress(const S7Address& address, std::string_view typeText, std::string& problem) {
  problem.clear();
  std::optional<ValueType> type;
  if (!typeText.empty()) {
    type = ParseValueType(typeText);
    if (!type) {
      problem = "unknown type \"" + std::string(typeText) + "\"";
      return std::nullopt;
    }
  }

  switch (address.wordLength) {
    case kS7WordTimer:
      if (type && *type != ValueType::kS5time) problem = "a timer address takes S5TIME";
      // An empty problem means that the type was either left out or already the right one, so the
      // fixed type is the answer in both cases.
      return problem.empty() ? std::optional(ValueType::kS5time) : std::nullopt;
    case kS7WordCounter:
      if (type && *type != ValueType::kCounter) problem = "a counter address takes COUNTER";
      return problem.empty() ? std::optional(ValueType::kCounter) : std::nullopt;
    case kS7WordBit:
      if (!type) return ValueType::kBool;
      break;
    default:
      if (!type) {
        problem = "type is missing";
        return std::nullopt;
      }
  }

  const bool bitAddress = address.wordLength == kS7WordBit;
  // A type is present from here on, since the paths without one have returned. BOOL is handled
  // apart because a bit address also has 1 in `bytes`: by width alone, BYTE would pass on a bit.
  // REAL on MW2 fails on 4 against 2 bytes.
  if (*type == ValueType::kBool) {
    if (!bitAddress) problem = "BOOL needs a bit address";
  } else if (bitAddress || ValueTypeBytes(*type) != static_cast<std::size_t>(address.bytes)) {
    problem = std::string(ValueTypeName(*type)) + " needs a " + std::string(WidthName(ValueTypeBytes(*type))) +
              " address";
  }
  if (!problem.empty()) return std::nullopt;
  return type;
}

}  // namespace quelbar
