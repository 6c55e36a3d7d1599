// The header of a save slot file and the names a slot's file may have.
//
// Slot file (little-endian): year u16, month, day, weekday, hour, minute (u8
// each; all zero without a save time), then title, scene title and script
// content, each a u16 length and bytes in the game's encoding; then the
// thumbnail (RGBA8, the thumbnail size in force, not stored); then optionally
// the "ZNTS" chunk with the whole-game snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "text_codec/text_codec.hpp"
#include "base/result.hpp"

namespace zantho {

inline constexpr uint32_t kSaveSlotCount = 1000;
inline constexpr const char* kSaveFolder = "save";
// The global save's name in the save folder.
inline constexpr const char* kGlobalSaveFileName = "zantho_global.bin";
// The longest possible header: the date and three texts of 65535 bytes.
inline constexpr size_t kMaxSaveHeaderLen = 7 + 3 * (2 + 65535);

struct SaveTime {
  uint16_t year = 0;
  uint8_t month = 0;    // 1..12
  uint8_t day = 0;      // 1..31
  uint8_t weekday = 0;  // 0 Sunday .. 6 Saturday
  uint8_t hour = 0;
  uint8_t minute = 0;
  bool operator==(const SaveTime&) const = default;
};

struct SaveItem {
  std::string title;
  std::string scene_title;
  std::string script_content;
  SaveTime time;

  static Result<SaveItem> load_from_mem(std::span<const uint8_t> bytes, Nls nls);
  // Where the thumbnail starts: right after the script content.
  static Result<size_t> header_len(std::span<const uint8_t> bytes);
  static Result<std::vector<uint8_t>> read_thumb_texture_from_mem(std::span<const uint8_t> bytes, uint32_t width,
                                                                  uint32_t height);
};

// Header bytes for the given date and texts; each text is cut to 65535 bytes.
std::vector<uint8_t> build_save_header(const SaveTime& time, std::span<const std::string> texts, Nls nls,
                                       size_t extra_capacity);

// The three names of a slot's file, preferred first: save/zantho_s007.bin,
// save/s007.bin, save/s7.bin. Only the first is ever written.
std::array<std::string, 3> save_slot_names(uint32_t slot);
// The slot a file name in the save folder stands for, when it is exactly one of
// the names of that slot (so the slot can be read back through that name).
std::optional<uint32_t> slot_from_file_name(std::string_view name);

}  // namespace zantho
