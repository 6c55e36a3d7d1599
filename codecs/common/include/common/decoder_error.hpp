// The error of the video and audio decoders (ASF, WMV, WMA): a kind and a short
// text naming the format and the syntax element.
#pragma once

#include <string>
#include <utility>

#include "common/expected.hpp"

namespace zantho::codec {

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

// A value or a DecoderError, and success or a DecoderError.
template <class T>
using DecoderResult = Expected<T, DecoderError>;
using DecoderStatus = Status<DecoderError>;

}  // namespace zantho::codec
