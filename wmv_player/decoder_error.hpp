// The error type of the ASF/WMV decoder library, and a small result holder.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zantho::wmv {

struct DecoderError {
  enum class Kind { Io, InvalidData, Unsupported, EndOfStream, NotDecoded };
  Kind kind = Kind::InvalidData;
  std::string message;

  static DecoderError io(std::string m) { return {Kind::Io, std::move(m)}; }
  static DecoderError invalid(std::string m) { return {Kind::InvalidData, std::move(m)}; }
  static DecoderError unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }
  static DecoderError end_of_stream() { return {Kind::EndOfStream, {}}; }
  // A picture the decoder recognised but does not reconstruct (J-type pictures).
  static DecoderError not_decoded(std::string m) { return {Kind::NotDecoded, std::move(m)}; }

  // "I/O error: ...", "Invalid data: ...", "Unsupported feature: ...", "End of stream".
  std::string to_string() const;
  // The variant name with its payload: "InvalidData(text)", "EndOfStream".
  std::string debug_string() const;
};

// A value or a DecoderError.
template <class T>
class Expected {
 public:
  Expected(T value) : v_(std::move(value)) {}
  Expected(DecoderError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const DecoderError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, DecoderError> v_;
};

struct Ok {};
using Status = Expected<Ok>;

}  // namespace zantho::wmv

#define WMV_TRY(expr)                                   \
  do {                                                  \
    auto wmv_try_result_ = (expr);                      \
    if (!wmv_try_result_.ok()) return wmv_try_result_.error(); \
  } while (0)
