/*
 * Renders a DecoderError as text: to_string puts a kind prefix such as "Invalid data: " before the
 * message, and debug_string wraps it in the kind name; both drop the message of EndOfStream.
 */
#include "common/decoder_error.hpp"

namespace zantho::codec {

std::string DecoderError::to_string() const {
  switch (kind) {
    case Kind::Io: return "I/O error: " + message;
    case Kind::InvalidData: return "Invalid data: " + message;
    case Kind::Unsupported: return "Unsupported feature: " + message;
    case Kind::EndOfStream: return "End of stream";
    case Kind::NotDecoded: return "Picture not decoded: " + message;
  }
  // Reached only for a kind outside the enumerators, such as one cast from an integer.
  return message;
}

std::string DecoderError::debug_string() const {
  switch (kind) {
    case Kind::Io: return "Io(" + message + ")";
    case Kind::InvalidData: return "InvalidData(" + message + ")";
    case Kind::Unsupported: return "Unsupported(" + message + ")";
    case Kind::EndOfStream: return "EndOfStream";
    case Kind::NotDecoded: return "NotDecoded(" + message + ")";
  }
  return message;
}

}  // namespace zantho::codec
