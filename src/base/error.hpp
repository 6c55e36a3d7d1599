// The error kinds every platform failure of host storage is reduced to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zantho {

enum class ZanthoError : uint8_t {
  Io = 0,
  NotFound = 1,
  InvalidData = 2,
  InvalidArgument = 3,
  Unsupported = 4,
  OutOfMemory = 5,
  CapacityExceeded = 6,
  EndOfFile = 7,
  Backend = 8,
};

// The kind's debug text, exactly its name ("Io", "NotFound", ...).
constexpr std::string_view zantho_error_name(ZanthoError e) {
  switch (e) {
    case ZanthoError::Io: return "Io";
    case ZanthoError::NotFound: return "NotFound";
    case ZanthoError::InvalidData: return "InvalidData";
    case ZanthoError::InvalidArgument: return "InvalidArgument";
    case ZanthoError::Unsupported: return "Unsupported";
    case ZanthoError::OutOfMemory: return "OutOfMemory";
    case ZanthoError::CapacityExceeded: return "CapacityExceeded";
    case ZanthoError::EndOfFile: return "EndOfFile";
    case ZanthoError::Backend: return "Backend";
  }
  return "Io";
}

// The kind in the words a message shows a user ("not found"), for an error
// that carries no reason of the system's.
constexpr std::string_view zantho_error_words(ZanthoError e) {
  switch (e) {
    case ZanthoError::Io: return "input/output error";
    case ZanthoError::NotFound: return "not found";
    case ZanthoError::InvalidData: return "invalid data";
    case ZanthoError::InvalidArgument: return "invalid argument";
    case ZanthoError::Unsupported: return "not supported";
    case ZanthoError::OutOfMemory: return "out of memory";
    case ZanthoError::CapacityExceeded: return "too large";
    case ZanthoError::EndOfFile: return "unexpected end of file";
    case ZanthoError::Backend: return "backend failure";
  }
  return "input/output error";
}

// The system's text for an errno value, in lower case ("permission denied").
std::string system_reason(int err);

}  // namespace zantho
