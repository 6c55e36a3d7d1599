/*
 * Loads a compiled script and checks its header. The file's first u32 is the header offset s, and
 * the code area runs from byte 4 up to s. At s lie the entry point, the two global counts, the
 * screen mode, a reserved byte, a length-prefixed title, a count-prefixed syscall table and a
 * custom syscall count. All integers are little-endian, and every read is bounds-checked, so a
 * truncated file yields an error instead of reading past the buffer. Fields are assigned only
 * after the whole header has parsed, so a failed parse leaves them untouched.
 */
#include "vm/parser.hpp"

#include <cstring>
#include <fstream>

#include "base/logger.hpp"
#include "base/error.hpp"

namespace zantho {

namespace {
constexpr const char* kTarget = "zantho::vm::parser";
Error out_of_bounds() { return Error("offset out of bounds"); }
}  // namespace

Result<Parser> Parser::new_from_file(const std::string& path, Nls nls) {
  std::ifstream in(path, std::ios::binary);
  // errno is read straight after the failed open, before another call can change it.
  if (!in) return Error(ZanthoError::NotFound, "open " + path + ": " + system_reason(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() counts as a failure; the eof and fail bits set at end of file are normal.
  if (in.bad()) return Error(ZanthoError::Io, "read " + path);
  return from_bytes(std::move(bytes), nls).context("parse " + path);
}

Result<Parser> Parser::from_bytes(std::vector<uint8_t> bytes, Nls nls) {
  Parser p(nls);
  // A shared pointer to const bytes lets FusedCache and SyscallBindings tell programs apart by
  // owner.
  p.data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  ZANTHO_CHECK(p.parser());
  return p;
}

Result<uint32_t> Parser::read_u32(uint64_t offset) const {
  auto b = bytes();
  // Testing offset > size first keeps size - offset from wrapping.
  if (offset > b.size() || b.size() - offset < 4) return out_of_bounds();
  return uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
         uint32_t(b[offset + 3]) << 24;
}

Result<int32_t> Parser::read_i32(uint64_t offset) const {
  ZANTHO_TRY(uint32_t v, read_u32(offset));
  return int32_t(v);
}

Result<float> Parser::read_f32(uint64_t offset) const {
  ZANTHO_TRY(uint32_t v, read_u32(offset));
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

Result<std::string> Parser::read_cstring(uint64_t offset, uint64_t length) const {
  auto b = bytes();
  // At least one byte must follow the string's bytes.
  if (offset >= b.size() || length >= b.size() - offset) return out_of_bounds();
  auto s = b.subspan(offset, length);
  size_t n = 0;
  while (n < s.size() && s[n] != 0) ++n;
  auto decoded = text_codec::decode(nls, s.first(n));
  // A decoding error is only logged; the decoded text is still returned.
  if (decoded.had_errors) ZLOG_ERROR(kTarget, "failed to decode string as {}", nls_name(nls));
  return std::move(decoded.text);
}

Status Parser::parser() {
  auto b = bytes();
  auto u8_at = [&](uint64_t off) -> Result<uint8_t> {
    if (off >= b.size()) return out_of_bounds();
    return b[off];
  };
  auto u16_at = [&](uint64_t off) -> Result<uint16_t> {
    if (off > b.size() || b.size() - off < 2) return out_of_bounds();
    return uint16_t(b[off] | b[off + 1] << 8);
  };
  // Offsets are 64-bit so that a header offset near 2^32 cannot wrap.
  ZANTHO_TRY(uint32_t s, read_u32(0));
  ZANTHO_TRY(uint32_t entry, read_u32(uint64_t(s)));
  ZANTHO_TRY(uint16_t nv, u16_at(uint64_t(s) + 4));
  ZANTHO_TRY(uint16_t vol, u16_at(uint64_t(s) + 6));
  ZANTHO_TRY(uint8_t mode, u8_at(uint64_t(s) + 8));
  ZANTHO_TRY(uint8_t reserved, u8_at(uint64_t(s) + 9));
  ZANTHO_TRY(uint8_t title_len, u8_at(uint64_t(s) + 10));
  ZANTHO_TRY(std::string parsed_title, read_cstring(uint64_t(s) + 11, title_len));
  // The position advances by title_len whatever NUL the title holds.
  uint64_t pos = uint64_t(s) + 11 + title_len;
  ZANTHO_TRY(uint16_t count, u16_at(pos));
  pos += 2;
  std::vector<Syscall> table;
  table.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ZANTHO_TRY(uint8_t args, u8_at(pos));
    ZANTHO_TRY(uint8_t name_len, u8_at(pos + 1));
    ZANTHO_TRY(std::string name, read_cstring(pos + 2, name_len));
    table.push_back(Syscall{std::move(name), args});
    // Each entry takes an args byte, a length byte and name_len name bytes.
    pos += 2 + uint64_t(name_len);
  }
  ZANTHO_TRY(uint16_t custom, u16_at(pos));
  // The same rule as in_code_area; it is checked only after the whole header has been read.
  if (!(entry >= 4 && entry < s))
    return Error(fmt::format("entry point {:#x} is not in the code area", entry));

  header_offset = s;
  entry_point = entry;
  non_volatile_global_count = nv;
  volatile_global_count = vol;
  screen_mode = mode;
  reserved_byte = reserved;
  title = std::move(parsed_title);
  syscall_count = count;
  syscalls = std::move(table);
  custom_syscall_count = custom;
  if (custom != 0) ZLOG_WARN(kTarget, "custom syscall count: {}", custom);
  return ok_status();
}

std::pair<uint32_t, uint32_t> screen_size_for_mode(uint8_t mode) {
  static constexpr std::pair<uint32_t, uint32_t> kModes[16] = {
      {640, 480},   {800, 600},   {1024, 768},  {1280, 960},  {1600, 1200}, {640, 480},
      {1024, 576},  {1024, 640},  {1280, 720},  {1280, 800},  {1440, 810},  {1440, 900},
      {1680, 945},  {1680, 1050}, {1920, 1080}, {1920, 1200}};
  // Modes 0 and 5 both give 640 x 480.
  if (mode < 16) return kModes[mode];
  ZLOG_ERROR(kTarget, "unknown resolution: {}, use 640x480 as defualt", mode);
  return {640, 480};
}

std::pair<uint32_t, uint32_t> Parser::screen_size() const { return screen_size_for_mode(screen_mode); }

}  // namespace zantho
