// An MP4 H.264 track as the movie player decodes it: its parameter sets come
// from the avcC, or from the first samples when the avcC holds none (avc3
// tracks), and its picture size from its SPS, never from the sample entry.
// Every SPS, in the avcC or in a sample, must give a picture within
// h264::kMaxPictureSide, so no decoder sees one that makes it hold a huge
// picture.
#pragma once

#include <memory>

#include "movie/h264_video.hpp"

namespace zantho {

// Looks through up to this many samples for an SPS and a PPS the avcC lacks.
constexpr int kSamplesBeforeParameterSets = 64;

// The returned source's configuration has an SPS, a PPS and the first SPS's
// picture size. Samples before the first one with a parameter set are passed
// over, as no decoder can use them. A later sample whose SPS is unreadable or
// out of range is an error from next_sample.
Result<std::unique_ptr<Mp4H264Source>> check_h264_source(std::unique_ptr<Mp4H264Source> source);

}  // namespace zantho
