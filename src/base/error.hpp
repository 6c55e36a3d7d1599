// The error kinds every platform failure of host storage is reduced to.
#pragma once

#include <cstdint>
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

}  // namespace zantho
