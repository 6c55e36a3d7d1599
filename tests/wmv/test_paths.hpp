/*
 * Locates test inputs under roots fixed at build time by ZANTHO_SOURCE_DIR and ZANTHO_SHARED_DIR,
 * and reads a whole file as raw bytes.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zantho::wmv::test {

inline std::filesystem::path fixtures() { return std::filesystem::path(ZANTHO_SOURCE_DIR) / "tests/wmv/fixtures"; }
inline std::filesystem::path shared_vectors() { return std::filesystem::path(ZANTHO_SHARED_DIR) / "testvectors"; }

inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zantho::wmv::test
