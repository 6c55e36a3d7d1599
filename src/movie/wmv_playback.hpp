// ASF movies (WMV1/WMV2 and VC-1 video): pictures decoded on a thread of their
// own, converted and scaled to the target size there; the WMA or WMA Pro sound
// decoded live by a second thread.
#pragma once

#include <memory>

#include "movie/mpeg_playback.hpp"
#include "wmv/yuv_frame.hpp"

namespace zantho {

Result<std::unique_ptr<MovieSource>> open_wmv_playback(const MovieOpenOptions& options);

// 4:2:0 planes (chroma planes of the frame's own chroma size) to packed RGBA
// at the target size with the frame's matrix, nearest-neighbour; no read
// leaves a plane.
void yuv420_to_rgba_scaled(const wmv::YuvFrame& frame, uint32_t target_width, uint32_t target_height,
                           std::vector<uint8_t>& out);

}  // namespace zantho
