// The compiled script file: the bytecode the interpreter runs in place, and the
// header with the entry point, global counts, screen mode, title and syscall table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "text_codec/text_codec.hpp"
#include "base/result.hpp"

namespace zantho {

struct Syscall {
  std::string name;
  uint8_t arg_count = 0;
};

class Parser {
 public:
  explicit Parser(Nls nls) : nls(nls) {}

  // Reads the file whole and parses its header.
  static Result<Parser> new_from_file(const std::string& path, Nls nls);
  // Parses bytes already in memory.
  static Result<Parser> from_bytes(std::vector<uint8_t> bytes, Nls nls);

  // Fills the header fields from data.
  Status parser();

  std::optional<Syscall> get_syscall(uint16_t id) const {
    if (id >= syscalls.size()) return std::nullopt;
    return syscalls[id];
  }
  const Syscall* syscall_entry(uint16_t id) const { return id < syscalls.size() ? &syscalls[id] : nullptr; }

  Result<uint32_t> read_u32(uint64_t offset) const;
  Result<int32_t> read_i32(uint64_t offset) const;
  Result<float> read_f32(uint64_t offset) const;
  // A string of at most length bytes, cut at the first NUL; at least one byte must follow it.
  Result<std::string> read_cstring(uint64_t offset, uint64_t length) const;

  // The virtual screen size of the header's screen mode.
  std::pair<uint32_t, uint32_t> screen_size() const;

  // True for an address inside the code area (4 <= addr < header_offset).
  bool in_code_area(uint64_t addr) const { return addr >= 4 && addr < header_offset; }

  std::span<const uint8_t> bytes() const {
    return data ? std::span<const uint8_t>(*data) : std::span<const uint8_t>();
  }

  std::shared_ptr<const std::vector<uint8_t>> data;
  uint32_t header_offset = 0;
  uint32_t entry_point = 0;
  uint16_t non_volatile_global_count = 0;
  uint16_t volatile_global_count = 0;
  uint8_t screen_mode = 0;
  uint8_t reserved_byte = 0;
  std::string title;
  uint16_t syscall_count = 0;
  std::vector<Syscall> syscalls;
  uint16_t custom_syscall_count = 0;
  Nls nls;
};

// The screen-mode table; modes of 16 or more log and give 640 x 480.
std::pair<uint32_t, uint32_t> screen_size_for_mode(uint8_t mode);

}  // namespace zantho
