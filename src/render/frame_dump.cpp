/*
 * Reads the two dump environment variables afresh on every call, treating values that are not
 * valid UTF-8 as unset, and writes an RGBA8 buffer as a PNG with libpng. A caller checks
 * wanted(frame), builds the name with path_for and passes its pixels to write_png_rgba8. Nothing
 * is cached, so changing a variable takes effect on the next call.
 */
#include "render/frame_dump.hpp"

#include <fmt/format.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/utf8.hpp"
#include "base/error.hpp"

namespace zantho::frame_dump {
namespace {

std::optional<std::string_view> env_utf8(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string_view s(v);
  if (!utf8::is_valid(s)) return std::nullopt;
  return s;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The overflow test runs before the multiply. "18446744073709551615" is accepted:
// v=1844674407370955161 is not above (MAX-5)/10. One more, "...616", is rejected. "+" alone, "-5"
// and "1 2" all return nullopt.
std::optional<uint64_t> parse_piece(std::string_view p) {
  while (!p.empty() && is_space(p.front())) p.remove_prefix(1);
  while (!p.empty() && is_space(p.back())) p.remove_suffix(1);
  if (!p.empty() && p.front() == '+') p.remove_prefix(1);
  if (p.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

// Walks the pieces between commas; pieces that do not parse, such as the empty ones in ",,", are
// skipped. For example, "3, +10,x" matches frames 3 and 10.
bool list_has(std::optional<std::string_view> list, uint64_t frame) {
  if (!list) return false;
  std::string_view rest = *list;
  while (true) {
    const size_t comma = rest.find(',');
    if (auto v = parse_piece(rest.substr(0, comma)); v && *v == frame) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

bool wanted(uint64_t frame) { return list_has(env_utf8("ZANTHO_DUMP_FRAMES"), frame); }

std::filesystem::path path_for(uint64_t frame) {
  auto dir = env_utf8("ZANTHO_DUMP_DIR");
  // {:05} pads to at least five digits: frame 7 becomes frame_00007.png, while 123456 keeps all
  // six digits.
  return std::filesystem::path(dir ? std::string(*dir) : std::string(".")) / fmt::format("frame_{:05}.png", frame);
}

Status write_png_rgba8(const std::filesystem::path& path, uint32_t width, uint32_t height,
                       std::span<const uint8_t> rgba) {
  if (width == 0 || height == 0) return Error("empty picture");
  if (rgba.size() < uint64_t{width} * height * 4) return Error("too few bytes for the picture");
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // FileCloser closes the file on every return path after this one.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return Error(fmt::format("cannot create {}: {}", path.string(), system_reason(errno)));

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return Error("png: out of memory");
  png_infop info = png_create_info_struct(png);
  // The guard holds pointers to png and info, so it destroys whatever exists at return time,
  // including a null info. It is declared before setjmp so no destructor lives between the setjmp
  // and the writes.
  struct Guard {
    png_structp* png;
    png_infop* info;
    ~Guard() { png_destroy_write_struct(png, info); }
  } guard{&png, &info};
  if (!info) return Error("png: out of memory");

  std::vector<png_bytep> rows(height);
  // Row y starts at byte y * width * 4 of the caller's buffer; the size check above keeps every
  // row inside it.
  for (uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgba.data() + size_t{y} * width * 4);
  // libpng reports failures by longjmp; nothing with a destructor lives between here and the writes.
  if (setjmp(png_jmpbuf(png))) return Error("png: encoding failed");
  png_init_io(png, file.get());
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  // Flushing surfaces buffered write errors as an error before the closer runs.
  if (std::fflush(file.get()) != 0) return Error(fmt::format("cannot write {}: {}", path.string(), system_reason(errno)));
  return ok_status();
}

}  // namespace zantho::frame_dump
