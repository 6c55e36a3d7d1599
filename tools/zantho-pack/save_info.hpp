#pragma once

#include <cstdint>
#include <string>

#include "text_codec/text_codec.hpp"

namespace zantho::pack {

// Prints a slot file's header, thumbnail and snapshot chunk, or a global save
// file's chunk; returns the process status.
int save_info(const std::string& path, Nls nls, uint32_t thumb_width, uint32_t thumb_height);

}  // namespace zantho::pack
