// The video decoder's error: a kind and a short static text naming the syntax element.
#pragma once

#include <optional>
#include <string>

namespace zantho::mpeg2 {

struct DecodeError {
  enum class Kind { InvalidData, Overread, Unsupported, Internal };
  Kind kind = Kind::InvalidData;
  const char* text = "";

  static DecodeError invalid(const char* t) { return {Kind::InvalidData, t}; }
  static DecodeError unsupported(const char* t) { return {Kind::Unsupported, t}; }
  static DecodeError internal(const char* t) { return {Kind::Internal, t}; }
  static DecodeError overread() { return {Kind::Overread, ""}; }

  // "invalid data: {}", "bitstream overread", "unsupported: {}", "internal: {}".
  std::string message() const;
  // The variant name with the text in parentheses, e.g. InvalidData("dc").
  std::string debug() const;
  bool operator==(const DecodeError& o) const;
};

// Empty on success.
using Status = std::optional<DecodeError>;

}  // namespace zantho::mpeg2
