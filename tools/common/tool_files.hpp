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


// The whole of PATH. A folder is refused before anything is read.
FileBytes read_input_file(const std::string& path);

// "" when PATH can be opened for reading and is not a folder; otherwise the
// message read_input_file would give. For tools that read the file their own way.
std::string check_input_file(const std::string& path);

// "" when PATH is a folder; otherwise the system's reason why it cannot be used
// as one ("no such file or directory", "not a directory").
std::string folder_reason(const std::string& path);

// Makes the folder PATH, and the folders above it, when missing. "" when PATH
// then is a folder this process may write into; otherwise the reason.
std::string make_output_folder(const std::string& path);

// Replaces PATH with BYTES; "" on success, else the message naming PATH.
std::string write_output_file(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace zantho::tool
