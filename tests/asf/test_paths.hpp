#pragma once

#include <filesystem>

namespace zantho::asf::test {

// The ffmpeg-made ASF clips are the WMV decoder's fixtures; their packet lists live here.
inline std::filesystem::path clips() { return std::filesystem::path(ZANTHO_SOURCE_DIR) / "tests/wmv/fixtures/clips"; }
inline std::filesystem::path packets() { return std::filesystem::path(ZANTHO_SOURCE_DIR) / "tests/asf/fixtures/packets"; }
inline std::filesystem::path shared_vectors() { return std::filesystem::path(ZANTHO_SHARED_DIR) / "testvectors"; }

}  // namespace zantho::asf::test
