// The WMV1/WMV2 stream decoder: one media object in, one picture out.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "wmv/errors.hpp"
#include "wmv/macroblock_decoder.hpp"
#include "wmv/yuv_frame.hpp"

namespace zantho::wmv {

// WMV1 and WMV2 streams. WMV2 pictures are found by probing header offsets
// 0..16 (the first winner is remembered); WMV1 pictures start at offset 0.
class Wmv2Decoder {
 public:
  enum class Variant { Wmv1, Wmv2 };
  // `codes` may share one read-only set of code structures between decoders.
  static Expected<Wmv2Decoder> create(uint32_t width, uint32_t height, std::span<const uint8_t> extradata,
                                      Variant variant = Variant::Wmv2,
                                      std::shared_ptr<const Wmv2Codes> codes = nullptr);
  // The decoded picture, none when the object holds no picture to show, or an
  // error (NotDecoded for pictures this decoder does not reconstruct).
  Expected<std::optional<YuvFrame>> decode_frame_owned(std::span<const uint8_t> data, bool key, uint32_t pts);
  // Gives back a picture handed out earlier: the next one is written into its
  // storage instead of fresh memory.
  void recycle(YuvFrame&& used) { spare_ = std::move(used); }
  // True when the last decoded object repeated the previous picture (a P
  // picture with every macroblock skipped).
  bool last_was_repeat() const { return last_repeat_; }
  const MacroblockDecoder& macroblocks() const { return *mb_; }
  MacroblockDecoder& macroblocks() { return *mb_; }
  std::optional<size_t> remembered_offset() const { return offset_; }

 private:
  Wmv2Decoder() = default;
  std::unique_ptr<MacroblockDecoder> mb_;
  Variant variant_ = Variant::Wmv2;
  std::optional<size_t> offset_;
  bool last_repeat_ = false;
  YuvFrame spare_;
  // The picture last decoded, in the spare's storage when there is one.
  YuvFrame take_output();
};

}  // namespace zantho::wmv
