// A value or an error: the one result type of every codec library (which
// include nothing of the engine). Truthy on success.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace zantho::codec {

template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return {std::forward<E>(e)};
}

// The value of a result that carries none.
struct Ok {};

template <class T, class E>
class Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // An error converts directly as long as it cannot be mistaken for a value.
  Expected(E error)
    requires(!std::is_convertible_v<E, T>)
      : v_(std::in_place_index<1>, std::move(error)) {}
  template <class U>
  Expected(Unexpected<U> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// Success or an error.
template <class E>
using Status = Expected<Ok, E>;

}  // namespace zantho::codec

// Returns the error of a failed result from the enclosing function.
#define CODEC_TRY(expr)                                              \
  do {                                                               \
    auto codec_try_result_ = (expr);                                 \
    if (!codec_try_result_.ok()) return codec_try_result_.error();   \
  } while (0)
