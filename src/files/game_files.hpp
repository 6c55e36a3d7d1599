// The narrow view of the game's file system the picture code needs: read one
// file whole by its game path. The virtual file system implements it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zantho {

class GameFileReader {
 public:
  virtual ~GameFileReader() = default;
  virtual Result<std::vector<uint8_t>> read_file(std::string_view path) const = 0;
};

}  // namespace zantho
