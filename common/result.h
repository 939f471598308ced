#pragma once
// What an engine step gives back: its value, or an error with its kind and the text the user reads.
// "Stopped" is one of the kinds — the user asked the work to end — so a stop is handled where results
// are, never thrown. (std::expected would do this from C++23; the toolchain here has C++20.)

#include <string>
#include <utility>
#include <variant>

namespace pexa::common {

enum class ErrorKind {
  Stopped,     // the user ended the work; not a failure to report
  NotFound,    // a file, a folder, a server that is not there
  Unreadable,  // it is there and could not be read
  Unwritable,  // it could not be written or made
  Network,     // a transfer failed
  Damaged,     // what was read is not what it must be (a bad signature, a broken archive)
  Refused,     // a peer or a check said no
  Failed,      // anything else, said in the text
};

struct Error {
  ErrorKind kind = ErrorKind::Failed;
  std::string text;

  [[nodiscard]] bool Stopped() const { return kind == ErrorKind::Stopped; }
  bool operator==(const Error&) const = default;
};

[[nodiscard]] inline Error StoppedError() {
  return Error{ErrorKind::Stopped, {}};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: converts like expected
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  [[nodiscard]] bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  [[nodiscard]] T& Value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& Value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& Value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }
  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }

  [[nodiscard]] const Error& Failure() const { return std::get<1>(state_); }
  [[nodiscard]] bool Stopped() const { return !Ok() && Failure().Stopped(); }

 private:
  std::variant<T, Error> state_;
};

// A step that gives back nothing but whether it worked.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: converts like expected

  [[nodiscard]] bool Ok() const { return !failed_; }
  explicit operator bool() const { return Ok(); }
  [[nodiscard]] const Error& Failure() const { return error_; }
  [[nodiscard]] bool Stopped() const { return failed_ && error_.Stopped(); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace pexa::common
