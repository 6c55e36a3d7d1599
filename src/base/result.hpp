// Errors as values: every fallible operation returns Result<T>, whose error
// carries a chain of short lower-case context messages, outermost first.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace zantho {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }
  // An error that stands for a storage failure of the given kind; its text is the kind's name.
  explicit Error(ZanthoError kind) : kind_(kind) { chain_.emplace_back(zantho_error_name(kind)); }
  Error(ZanthoError kind, std::string message) : kind_(kind) { chain_.push_back(std::move(message)); }

  // Wraps this error in an outer context message.
  Error&& context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
  }
  Error context(std::string message) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(message));
  }

  // The outermost message.
  const std::string& message() const { return chain_.front(); }
  // The innermost (root cause) message.
  const std::string& root() const { return chain_.back(); }
  const std::vector<std::string>& chain() const { return chain_; }
  // The storage error kind at the root, when there is one.
  std::optional<ZanthoError> kind() const { return kind_; }

  // "outer: inner: root"
  std::string to_string() const {
    std::string out;
    for (size_t i = 0; i < chain_.size(); ++i) {
      if (i) out += ": ";
      out += chain_[i];
    }
    return out;
  }

 private:
  std::vector<std::string> chain_;
  std::optional<ZanthoError> kind_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { assert(!ok()); return std::get<1>(v_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // Adds an outer context message to a failure; a success passes through.
  Result context(std::string message) && {
    if (ok()) return std::move(*this);
    return std::move(*this).error().context(std::move(message));
  }

 private:
  std::variant<T, Error> v_;
};

// A result with no value.
struct Unit {
  bool operator==(const Unit&) const = default;
};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace zantho

// Evaluates a Result expression; on failure returns its error from the enclosing function.
#define ZANTHO_CONCAT_INNER(a, b) a##b
#define ZANTHO_CONCAT(a, b) ZANTHO_CONCAT_INNER(a, b)
#define ZANTHO_TRY_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                     \
  if (!tmp.ok()) return std::move(tmp).error(); \
  decl = std::move(tmp).value()
// ZANTHO_TRY(auto x, expr);  or  ZANTHO_TRY(x, expr); for an existing variable.
#define ZANTHO_TRY(decl, expr) ZANTHO_TRY_IMPL(ZANTHO_CONCAT(zantho_try_, __LINE__), decl, expr)
// ZANTHO_CHECK(expr); for a Status (or any Result whose value is not needed).
#define ZANTHO_CHECK(expr)                                            \
  do {                                                                \
    auto zantho_check_tmp = (expr);                                   \
    if (!zantho_check_tmp.ok()) return std::move(zantho_check_tmp).error(); \
  } while (0)
