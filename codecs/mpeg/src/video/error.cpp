/*
 * Turns a DecodeError's kind and text into a user-facing message or a debug form, and compares two
 * errors by kind and by text contents. The Overread kind carries no text in either form. Any other
 * kind gets its text appended in message() or wrapped in parentheses in debug().
 */
#include "mpeg/video/error.hpp"

#include <cstring>

namespace zantho::mpeg2 {

std::string DecodeError::message() const {
  switch (kind) {
    case Kind::InvalidData: return std::string("invalid data: ") + text;
    case Kind::Overread: return "bitstream overread";
    case Kind::Unsupported: return std::string("unsupported: ") + text;
    case Kind::Internal: return std::string("internal: ") + text;
  }
  // A kind outside the four listed values falls through the switch and yields an empty string.
  return {};
}

std::string DecodeError::debug() const {
  switch (kind) {
    case Kind::InvalidData: return std::string("InvalidData(") + text + ")";
    case Kind::Overread: return "Overread";
    case Kind::Unsupported: return std::string("Unsupported(") + text + ")";
    case Kind::Internal: return std::string("Internal(") + text + ")";
  }
  return {};
}

bool DecodeError::operator==(const DecodeError& o) const {
  // strcmp needs both texts to be non-null, NUL-terminated strings. Two errors whose texts live in
  // different buffers but hold the same characters compare equal.
  return kind == o.kind && std::strcmp(text, o.text) == 0;
}

}  // namespace zantho::mpeg2
