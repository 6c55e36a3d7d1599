// Frame dumps for debugging and tests: "ZANTHO_DUMP_FRAMES" lists frame numbers,
// "ZANTHO_DUMP_DIR" names the folder, each dump is "frame_{:05}.png".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace zantho::frame_dump {

// Whether the comma-separated list names the frame. Pieces are trimmed; an
// optional leading "+" is allowed; anything that is not a whole u64 is skipped.
bool list_has(std::optional<std::string_view> list, uint64_t frame);
// The same with "ZANTHO_DUMP_FRAMES" as it is now (unset or not UTF-8: no frame).
bool wanted(uint64_t frame);

// "ZANTHO_DUMP_DIR" joined with "frame_{:05}.png" ("." when unset or not UTF-8).
std::filesystem::path path_for(uint64_t frame);

// An 8-bit RGBA PNG of tight rows, top row first.
Status write_png_rgba8(const std::filesystem::path& path, uint32_t width, uint32_t height,
                       std::span<const uint8_t> rgba);

}  // namespace zantho::frame_dump
