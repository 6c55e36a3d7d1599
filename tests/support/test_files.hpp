// In-memory game files for picture tests.
#pragma once

#include <map>
#include <string>

#include "picture_encoder.hpp"
#include "files/game_files.hpp"

namespace zantho::test {

class MemoryFiles : public GameFileReader {
 public:
  std::map<std::string, std::vector<uint8_t>, std::less<>> files;
  mutable int reads = 0;
  Result<std::vector<uint8_t>> read_file(std::string_view path) const override {
    ++reads;
    auto it = files.find(path);
    if (it == files.end()) return Error(ZanthoError::NotFound, "not found");
    return it->second;
  }
};

// A 32-bit picture of w x h from RGBA pixels.
inline std::vector<uint8_t> rgba_picture(uint16_t w, uint16_t h, const std::vector<uint8_t>& rgba, uint16_t ox = 0,
                                         uint16_t oy = 0, uint16_t type = 1) {
  picture::EncodeOptions o;
  o.texture_type = type;
  o.width = w;
  o.height = h;
  o.offset_x = ox;
  o.offset_y = oy;
  return picture::encode(o, picture::stored_from_rgba(type, rgba));
}

}  // namespace zantho::test
