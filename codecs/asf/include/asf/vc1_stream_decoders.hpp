// The VC-1 stream decoders of ASF video: WMV3 (Simple/Main profile, STRUCT_C
// extradata) and WVC1 (Advanced profile, start-code units). Pictures come out
// in display order; flush() hands out the one held back at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "asf/errors.hpp"
#include "wmv/vc1_decoder.hpp"
#include "wmv/yuv_frame.hpp"

namespace zantho::asf {

class Wmv3Decoder {
 public:
  static Expected<Wmv3Decoder> create(uint32_t width, uint32_t height, std::span<const uint8_t> extradata);
  Expected<std::optional<wmv::YuvFrame>> decode_frame_owned(std::span<const uint8_t> data, bool key, uint32_t pts);
  std::optional<wmv::YuvFrame> flush() { return pictures_->flush(); }
  void recycle(wmv::YuvFrame&& used) { pictures_->recycle(std::move(used)); }
  const wmv::vc1::SequenceHeader& sequence() const { return pictures_->sequence(); }
  uint32_t shown_pts() const { return pictures_->shown_pts(); }

 private:
  std::unique_ptr<wmv::vc1::PictureDecoder> pictures_;
};

class Wvc1Decoder {
 public:
  static Expected<Wvc1Decoder> create(uint32_t width, uint32_t height, std::span<const uint8_t> extradata);
  Expected<std::optional<wmv::YuvFrame>> decode_frame_owned(std::span<const uint8_t> data, bool key, uint32_t pts);
  std::optional<wmv::YuvFrame> flush() { return pictures_->flush(); }
  void recycle(wmv::YuvFrame&& used) { pictures_->recycle(std::move(used)); }
  const wmv::vc1::SequenceHeader& sequence() const { return pictures_->sequence(); }
  uint32_t shown_pts() const { return pictures_->shown_pts(); }
  // The first 00 00 01 at or after `from` that a type byte follows.
  static std::optional<size_t> marker_at(std::span<const uint8_t> bytes, size_t from) {
    return wmv::vc1::find_vc1_marker(bytes, from);
  }

 private:
  std::unique_ptr<wmv::vc1::PictureDecoder> pictures_;
};

}  // namespace zantho::asf
