#pragma once

#include <cstdint>

#include "wmv/yuv_frame.hpp"

namespace zantho::wmv {

// Deblocks macroblock (mb_x, mb_y) and its edges towards the macroblocks above
// and to the left. skip_map marks skipped macroblocks of a P picture (null for
// I pictures, whose macroblocks are all coded); every macroblock uses the
// picture quantiser.
void loop_filter_mb(WorkPicture& pic, int mb_x, int mb_y, int mb_w, int mb_h, const uint8_t* skip_map,
                    unsigned qscale);

}  // namespace zantho::wmv
