// The one result type of the host: a value, or one error text that says why
// there is none. `Answer<>` is for operations that answer nothing on success.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace pendyx {

template <class T = void>
class [[nodiscard]] Answer {
 public:
  static Answer of(T value) { return Answer(std::move(value)); }
  static Answer failed(std::string error) { return Answer(std::nullopt, std::move(error)); }

  bool ok() const { return value_.has_value(); }
  // Only when ok().
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const T* operator->() const { return &*value_; }
  // Empty when ok().
  const std::string& error() const { return error_; }

 private:
  explicit Answer(std::optional<T> value, std::string error = {})
      : value_(std::move(value)), error_(std::move(error)) {}

  std::optional<T> value_;
  std::string error_;
};

template <>
class [[nodiscard]] Answer<void> {
 public:
  static Answer done() { return Answer(true, {}); }
  static Answer failed(std::string error) { return Answer(false, std::move(error)); }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  Answer(bool ok, std::string error) : ok_(ok), error_(std::move(error)) {}

  bool ok_;
  std::string error_;
};

// The same failure carried over to an answer of another kind.
template <class To, class From>
Answer<To> failure_of(const Answer<From>& from) {
  return Answer<To>::failed(from.error());
}

}  // namespace pendyx
