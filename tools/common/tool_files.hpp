// Files a tool reads whole or writes whole. Every failure becomes one message
// naming the file and the system's own reason ("cannot read save: is a
// directory"), so no tool stops on an exception or reports a bare "read error".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zantho::tool {

struct FileBytes {
  std::vector<uint8_t> bytes;
  std::string error;  // empty when the read succeeded

  bool ok() const { return error.empty(); }
};

// The system's text for an errno value, in lower case ("permission denied").
std::string reason_text(int err);

// The whole of PATH. A folder is refused before anything is read.
FileBytes read_input_file(const std::string& path);

// "" when PATH can be opened for reading and is not a folder; otherwise the
// message read_input_file would give. For tools that read the file their own way.
std::string check_input_file(const std::string& path);

// Replaces PATH with BYTES; "" on success, else the message naming PATH.
std::string write_output_file(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace zantho::tool
