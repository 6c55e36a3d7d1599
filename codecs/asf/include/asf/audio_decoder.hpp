// The pull-model audio entry type over an ASF file: WMA (0x0160, 0x0161)
// and WMA Pro (0x0162) streams, routed by format tag.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "asf/asf_file.hpp"
#include "asf/byte_source.hpp"
#include "wma/audio_block.hpp"
#include "wma/pro_decoder.hpp"
#include "wma/wma_decoder.hpp"

namespace zantho::asf {

// The WMA codec of one audio stream.
class AudioCodecDecoder {
 public:
  static Expected<AudioCodecDecoder> create(const AudioStreamInfo& stream);
  // Empty data flushes.
  Expected<std::optional<wma::AudioBlock>> decode_packet(std::span<const uint8_t> data, uint32_t pts);
  uint32_t sample_rate() const;
  uint16_t channels() const;
  bool is_pro() const { return std::holds_alternative<wma::WmaProDecoder>(codec_); }

 private:
  template <class C>
  explicit AudioCodecDecoder(C c) : codec_(std::move(c)) {}
  std::variant<wma::WmaDecoder, wma::WmaProDecoder> codec_;
};

class AsfWmaDecoder {
 public:
  // Runs of damaged media objects longer than this end the stream with the error.
  static constexpr uint32_t kMaxFailuresInRow = 32;

  static Expected<AsfWmaDecoder> open(std::unique_ptr<ByteSource> reader);
  // The next block of samples (its pts is the media object's); none once the
  // file and the final flush are done. A damaged object is skipped and noted
  // in warnings(); only a long run of them is returned as the error.
  Expected<std::optional<wma::AudioBlock>> next_frame();
  // The damaged units skipped since the last call, worded with the stream.
  std::vector<DecoderError> take_warnings() { return std::exchange(warnings_, {}); }

  uint32_t sample_rate() const { return codec_.sample_rate(); }
  uint16_t channels() const { return codec_.channels(); }
  uint16_t format_tag() const { return format_tag_; }
  uint16_t block_align() const { return block_align_; }
  const AsfFile& file() const { return file_; }

 private:
  AsfWmaDecoder(std::unique_ptr<ByteSource> r, AsfFile f, AudioCodecDecoder c, const AudioStreamInfo& s)
      : reader_(std::move(r)), file_(std::move(f)), codec_(std::move(c)), format_tag_(s.format_tag),
        block_align_(s.block_align), stream_number_(s.stream_number) {}
  DecoderError reword(const DecoderError& e, size_t object_len, uint32_t pts) const;

  std::unique_ptr<ByteSource> reader_;
  AsfFile file_;
  AudioCodecDecoder codec_;
  std::deque<AsfPayload> queue_;
  FrameAssembler assembler_;
  uint32_t last_pts_ = 0;
  uint16_t format_tag_ = 0;
  uint16_t block_align_ = 0;
  uint8_t stream_number_ = 0;
  bool flushed_ = false;
  uint32_t failures_in_row_ = 0;
  std::vector<DecoderError> warnings_;
};

}  // namespace zantho::asf
