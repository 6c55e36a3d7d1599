// WMA Pro (format tag 0x0162), 1 to 8 channels, into 32-bit float samples.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/lookup_vlc.hpp"
#include "wma/audio_block.hpp"
#include "wma/errors.hpp"
#include "wma/mdct.hpp"

namespace zantho::wma {

class WmaProDecoder {
 public:
  static constexpr int kMaxChannels = 8;
  static constexpr int kMaxSubframes = 32;
  static constexpr int kMaxBands = 29;
  static constexpr int kMaxBlockSizes = 8;  // subframes of 64 .. 8192 samples
  // Length of each channel's out buffer (see ChannelCtx::out).
  static constexpr size_t kOutputSize = 8192 + 4096;

  // The only way to get a decoder, since the default constructor is private.
  static Expected<WmaProDecoder> create(const StreamParams& stream);

  // Decodes the whole packets among the bytes given so far; empty data
  // flushes the last overlap once.
  Expected<std::optional<AudioBlock>> decode_packet(std::span<const uint8_t> data, uint32_t pts);

  uint32_t sample_rate() const { return sample_rate_; }
  uint16_t channels() const { return uint16_t(num_channels_); }

  // Set-up figures.
  int samples_per_frame() const { return samples_per_frame_; }
  int log2_frame_size() const { return log2_frame_size_; }
  int max_subframes() const { return max_num_subframes_; }
  int subframe_len_bits() const { return subframe_len_bits_; }
  int min_samples_per_subframe() const { return min_samples_per_subframe_; }
  int num_block_sizes() const { return num_block_sizes_; }
  bool max_subframe_len_bit() const { return max_subframe_len_bit_; }
  bool len_prefix() const { return len_prefix_; }
  bool dynamic_range() const { return dynamic_range_; }
  // Returns num_sfb + 1 offsets, the band boundaries including the end. block_size is not
  // range-checked and must be below kMaxBlockSizes.
  std::span<const int> band_offsets(int block_size) const {
    return {sfb_offsets_[size_t(block_size)].data(), size_t(num_sfb_[size_t(block_size)] + 1)};
  }
  int lfe_cutoff(int block_size) const { return lfe_cutoff_[size_t(block_size)]; }
  std::optional<int> lfe_channel() const { return lfe_channel_; }
  uint64_t frames_decoded() const { return frame_num_; }

 private:
  WmaProDecoder() = default;
  // Per-channel state that persists across subframes and decode calls.
  struct ChannelCtx {
    std::vector<float> out;  // kOutputSize: overlap, then the frame being built
    int prev_block_len = 0;
    std::array<int, kMaxSubframes> subframe_len{};
    int num_subframes = 0;
    int cur_subframe = 0;
    int decoded_samples = 0;
    std::array<std::array<int, kMaxBands>, 2> saved_scale_factors{};
    int scale_factor_idx = 0;
    int table_idx = 0;
    int num_vec_coeffs = 0;
    int quant_step = 0;
    int scale_factor_step = 1;
    int max_scale_factor = 0;
    std::array<int, kMaxBands> scale_factors{};
    bool transmit_coefs = false;
    bool grouped = false;
    bool reuse_sf = false;
  };
  // One group of jointly coded channels. `channels` holds channel indices, matrix is n x n for n
  // of them, and transform_band holds one flag per band.
  struct ChannelGroup {
    std::vector<int> channels;
    std::vector<float> matrix;  // n x n, row-major
    bool transform = false;
    std::array<bool, kMaxBands> transform_band{};
  };
  struct Frame {
    std::vector<std::vector<float>> channels;
  };

  // These steps write decoded frames into the caller's `frames` vector, and pack_output turns that
  // vector into an AudioBlock or nothing. decode_frame hands back at most one frame per call and
  // reports through `more` whether to continue.
  Status process_packet(std::span<const uint8_t> packet, std::vector<Frame>& frames);
  Status decode_reservoir(std::vector<Frame>& frames);
  Status decode_frame(BitReader& r, size_t frame_bits, std::optional<Frame>& frame, bool& more);
  Status decode_tiling(BitReader& r);
  Status decode_subframe(BitReader& r, size_t frame_bits);
  Status decode_channel_transform(BitReader& r, std::span<const int> chans, int num_bands,
                                         std::vector<ChannelGroup>& groups);
  Status decode_scale_factors(BitReader& r, std::span<const int> chans, int t, int num_bands);
  Status decode_coeffs(BitReader& r, ChannelCtx& ch, float* coeffs, int len, bool vec_coded);
  void inverse_channel_transform(const std::vector<ChannelGroup>& groups, int start, int len,
                                 std::span<const int> bands, int num_bands);
  std::optional<AudioBlock> pack_output(const std::vector<Frame>& frames, uint32_t pts) const;
  // Clears the reservoir bytes and the saved bit count together, so neither outlives the other.
  void drop_reservoir() {
    reservoir_.clear();
    saved_bits_ = 0;
  }

  // Fixed at set-up.
  int num_channels_ = 0;
  int block_align_ = 0;
  int bits_per_sample_ = 0;
  int log2_frame_size_ = 0;
  int samples_per_frame_ = 0;
  int max_num_subframes_ = 0;
  int subframe_len_bits_ = 0;
  int min_samples_per_subframe_ = 0;
  int num_block_sizes_ = 0;
  bool max_subframe_len_bit_ = false;
  bool len_prefix_ = false;
  bool dynamic_range_ = false;
  std::array<int, kMaxBlockSizes> num_sfb_{};
  std::array<std::array<int, kMaxBands + 1>, kMaxBlockSizes> sfb_offsets_{};
  std::vector<uint8_t> band_map_;  // [block size][reference block size][band]
  std::array<int, kMaxBlockSizes> lfe_cutoff_{};
  std::optional<int> lfe_channel_;
  std::vector<MdctNaive> mdct_;
  std::vector<std::vector<float>> windows_;
  // Seven lookup tables of the shared VLC type.
  std::array<codec::LookupVlc, 7> vlc_;
  uint32_t sample_rate_ = 0;
  std::vector<ChannelCtx> ch_;

  // Changing while decoding.
  std::vector<uint8_t> input_;
  // A separate flag lets a pts of 0 be told apart from no pending pts.
  bool pending_pts_set_ = false;
  uint32_t pending_pts_ = 0;
  std::vector<uint8_t> reservoir_;
  size_t saved_bits_ = 0;
  // Tells whether last_seq_ holds a sequence number yet.
  bool seq_seen_ = false;
  int last_seq_ = 0;
  // Both start set before any packet has been decoded.
  bool packet_loss_ = true;
  bool skip_frame_ = true;
  bool flushed_ = false;
  // Count returned by frames_decoded().
  uint64_t frame_num_ = 0;
  // Subframe in progress.
  int subframe_len_ = 0;
};

}  // namespace zantho::wma
