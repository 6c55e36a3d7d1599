// The video decoder's error: a kind and a short static text naming the syntax element.
#pragma once

#include <string>

#include "common/expected.hpp"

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

using codec::Expected;
using codec::Ok;
using codec::unexpected;
// Success or the error that ended the step.
using Status = codec::Status<DecodeError>;

}  // namespace zantho::mpeg2
