// A readable title for a game, guessed from the title field of its script header.
// Only the first bytes and the header are read, never the whole script.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zantho::launcher {

// The bytes of a script that the probe looked at: a window starting at `base`,
// and the length of the whole file for the bounds checks.
struct ScriptBytes {
  uint64_t fileLength = 0;
  uint64_t base = 0;
  std::vector<uint8_t> bytes;

  // Little-endian values at a file offset; none when they would reach past the
  // file's end (or past the window read).
  std::optional<uint32_t> readU32LE(uint64_t offset) const;
  std::optional<uint16_t> readU16LE(uint64_t offset) const;
  std::optional<uint8_t> readU8(uint64_t offset) const;
};

// The title bytes of a script header: header offset H at 0; the fields at H..H+9
// must be inside the file; the length byte at H+10; the bytes after it, cut at the first zero.
// Fails, naming the file, when it cannot be read or those bytes lie outside it.
Result<std::vector<uint8_t>> titleBytesOfScript(const std::filesystem::path& script);

// The title as the most plausible of its Shift_JIS and GBK decodings, trimmed.
std::optional<std::string> decodeTitleGuess(std::span<const uint8_t> bytes);

// What the header shows of a script: its title when it has one, and why the game cannot
// start when the script cannot be read or is cut short (empty when it looks sound).
struct ScriptProbe {
  std::optional<std::string> title;
  std::string problem;
};
ScriptProbe probeScript(const std::filesystem::path& script);

std::optional<std::string> probeTitleFromHcb(const std::filesystem::path& script);

}  // namespace zantho::launcher
