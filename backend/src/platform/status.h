#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

// The one way a backend operation reports a failure: nothing when it succeeded, else the step
// that failed (with what it worked on, "open /home/op/korvane-home/conf/config.json") and the
// system's reason. Its text is "step: reason", the form every log line of a failure uses.
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status failure(std::string step, std::string reason) {
    return Status(std::move(step), std::move(reason));
  }

  bool ok() const { return !failed_; }
  const std::string& step() const { return step_; }
  const std::string& reason() const { return reason_; }
  std::string text() const { return failed_ ? step_ + ": " + reason_ : std::string(); }

 private:
  Status(std::string step, std::string reason)
      : failed_(true), step_(std::move(step)), reason_(std::move(reason)) {}
  bool failed_ = false;
  std::string step_;
  std::string reason_;
};

// A value, or the Status saying why there is none: the error beside the result.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Status failure) : status_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace korvane
