// A value read from a peer's answer (an SZL record, a Web API result), or
// why the answer could not give one: the one shape of every decoder's
// result on both roads. A decoder returns the value itself, or
// `Rejected{why}`.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quelbar {

struct Rejected {
  std::string problem;
};

template <typename T>
struct Decoded {
  std::optional<T> value;
  std::string problem;  // empty when `value` is set

  Decoded(T decoded) : value(std::move(decoded)) {}  // NOLINT: a decoder returns its value as it stands
  Decoded(Rejected rejected) : problem(std::move(rejected.problem)) {}  // NOLINT: and its refusal too
  static Decoded Good(T decoded) { return Decoded(std::move(decoded)); }
  static Decoded Bad(std::string reason) { return Decoded(Rejected{std::move(reason)}); }
  bool ok() const { return value.has_value(); }
};

}  // namespace quelbar
