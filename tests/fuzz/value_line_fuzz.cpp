// The value-line parser on arbitrary text: it accepts or names a problem, never
// both; an accepted line is within the length limit, its fields are trimmed,
// its type fits its address and its numbers are in bounds; and the line
// written back from its fields (type spelled out, ranges the short way) is
// read as the same value.
#include <string>

#include "fuzz/fuzz_support.h"
#include "plc/s7/s7_constants.h"
#include "run/value_line.h"

namespace {

using fuzzing::Require;
using quelbar::ValueDefinition;

// Puts one input through ParseValueLine twice. The first parse yields a definition whose fields
// are checked one by one, with CheckAddress relating the address to the value type; refused input
// ends there. The fields are then joined into a new line, which is parsed again and compared with
// the first definition. The helpers keep no state, so each input is judged on its own.
bool Trimmed(const std::string& field) {
  return field.empty() || (static_cast<unsigned char>(field.front()) > ' ' &&
                           static_cast<unsigned char>(field.back()) > ' ');
}

// An absent range becomes an empty field, so the error range stays in sixth place even without a
// warning range.
std::string RangeField(const std::optional<quelbar::Range>& range) {
  return range ? quelbar::PerfdataText(*range) : "";
}

// Once presence is known to be equal, testing a alone is enough to dereference both. The bounds
// are compared without a tolerance, so the text in between must not lose digits.
bool SameRange(const std::optional<quelbar::Range>& a, const std::optional<quelbar::Range>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->inside == b->inside && a->low == b->low && a->high == b->high);
}

void CheckAddress(const quelbar::S7Address& address, quelbar::ValueType type) {
  namespace q = quelbar;
  Require(address.amount == 1, "one element per value");
  Require(address.bytes == q::S7ElementBytes(address.wordLength), "bytes follow the word length");
  Require(q::ValueTypeBytes(type) == static_cast<std::size_t>(address.bytes), "the type fits the width");
  // Works both ways: BOOL on a wider element fails, and so does a bit with another type, even if
  // its width passed the check above.
  Require((type == q::ValueType::kBool) == (address.wordLength == q::kS7WordBit), "BOOL exactly on bits");
  // Timers and counters are checked in one direction only: S5TIME or COUNTER on another word
  // length passes if the width fits.
  Require(address.wordLength != q::kS7WordTimer || type == q::ValueType::kS5time, "timers are S5TIME");
  Require(address.wordLength != q::kS7WordCounter || type == q::ValueType::kCounter, "counters are COUNTER");
  const bool db = address.area == q::kS7AreaDb;
  Require(db ? address.dbNumber >= 1 && address.dbNumber <= 65535 : address.dbNumber == 0, "DB number in bounds");
  Require(!address.logoMemory || (db && address.dbNumber == 1), "V memory is DB1");
  // A bit's start counts bits, so the last one is bit 7 of byte 65535: 65535 * 8 + 7 = 524287.
  const int largest = address.wordLength == q::kS7WordBit ? 65535 * 8 + 7 : 65535;
  Require(address.start >= 0 && address.start <= largest, "start in bounds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string value(fuzzing::Bytes(data, size));
  std::string problem;
  const std::optional<ValueDefinition> definition = quelbar::ParseValueLine(value, problem);
  Require(definition.has_value() == problem.empty(), "accepted exactly when there is no problem");
  if (!definition) return 0;

  Require(quelbar::kValueLineKey.size() + value.size() <= quelbar::kValueLineLimit, "within the length limit");
  Require(definition->line == value, "the line is kept as given");
  Require(!definition->addressText.empty() && !definition->name.empty(), "address and name are there");
  for (const std::string* field : {&definition->addressText, &definition->name, &definition->unit}) {
    Require(Trimmed(*field), "fields are trimmed");
    Require(field->find(';') == std::string::npos, "fields hold no separator");
  }
  CheckAddress(definition->address, definition->type);

  const std::string rebuilt = definition->addressText + "; " + std::string(quelbar::ValueTypeName(definition->type)) + "; " +
                              definition->name + "; " + definition->unit + "; " + RangeField(definition->warning) + "; " +
                              RangeField(definition->error);
  // Spelling out the type and adding blanks can make the rebuilt line longer than the input. Past
  // the limit it would be refused for its length, which says nothing about the round trip.
  if (quelbar::kValueLineKey.size() + rebuilt.size() > quelbar::kValueLineLimit) return 0;
  const std::optional<ValueDefinition> again = quelbar::ParseValueLine(rebuilt, problem);
  Require(again.has_value(), "the rebuilt line parses");
  const quelbar::S7Address& a = definition->address;
  const quelbar::S7Address& b = again->address;
  Require(a.area == b.area && a.dbNumber == b.dbNumber && a.start == b.start && a.wordLength == b.wordLength &&
              a.bytes == b.bytes && a.logoMemory == b.logoMemory,
          "the rebuilt line has the same address");
  Require(again->type == definition->type && again->name == definition->name && again->unit == definition->unit,
          "the rebuilt line has the same type, name and unit");
  Require(SameRange(again->warning, definition->warning) && SameRange(again->error, definition->error),
          "the rebuilt line has the same ranges");
  return 0;
}
