// Temporary folders and small script files for the launcher tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_dir.hpp"
#include "text_codec/text_codec.hpp"

namespace zantho::launcher::test {

using TempDir = zantho::test::TempDir;

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A script whose header (at offset 4 + codeBytes) holds the given raw title bytes.
inline std::string scriptWithTitleBytes(const std::vector<uint8_t>& title, size_t codeBytes = 8) {
  std::string s;
  const uint32_t h = static_cast<uint32_t>(4 + codeBytes);
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((h >> (8 * i)) & 0xFF));
  s.append(codeBytes, '\0');
  s.append("\x04\0\0\0" "\x10\0" "\x20\0" "\x00\0", 10);  // entry, two global counts, screen mode
  s.push_back(static_cast<char>(title.size()));
  s.append(title.begin(), title.end());
  s.append("\0\0\0\0", 4);  // the syscall count and the rest
  return s;
}

inline std::vector<uint8_t> encoded(Nls nls, std::string_view utf8) { return text_codec::encode(nls, utf8); }

inline std::string scriptWithTitle(Nls nls, std::string_view utf8) { return scriptWithTitleBytes(encoded(nls, utf8)); }

}  // namespace zantho::launcher::test
