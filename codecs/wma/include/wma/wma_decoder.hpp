// WMA versions 1 and 2 (format tags 0x0160, 0x0161), mono or stereo, into
// 32-bit float samples.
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

using codec::LookupVlc;

// Outside code gets instances only through create, because the default constructor is private;
// decode_packet then carries the stream state, band tables and overlap buffers from one call to
// the next.
class WmaDecoder {
 public:
  // These bounds size the fixed per-block-size arrays below, so every bsize passed to the band
  // getters must lie in 0 to kMaxBlockSizes - 1; the getters do not check it.
  static constexpr int kMaxBlockSizes = 5;
  static constexpr int kMaxBands = 25;
  static constexpr int kMaxHighBands = 16;
  static constexpr size_t kReservoirSize = 32768;

  static Expected<WmaDecoder> create(const StreamParams& stream);

  // Decodes the whole superframes among the bytes given so far; empty data
  // flushes the last overlap once.
  Expected<std::optional<AudioBlock>> decode_packet(std::span<const uint8_t> data, uint32_t pts);

  uint32_t sample_rate() const { return sample_rate_; }
  uint16_t channels() const { return channels_; }

  // Set-up figures.
  int version() const { return version_; }
  int frame_len_bits() const { return frame_len_bits_; }
  int frame_len() const { return frame_len_; }
  int nb_block_sizes() const { return nb_block_sizes_; }
  int byte_offset_bits() const { return byte_offset_bits_; }
  bool use_noise_coding() const { return use_noise_coding_; }
  bool use_exp_vlc() const { return use_exp_vlc_; }
  bool use_bit_reservoir() const { return use_bit_reservoir_; }
  bool use_variable_block_len() const { return use_variable_block_len_; }
  int coef_table_set() const { return coef_set_; }
  float high_freq() const { return high_freq_; }
  // The span views the first exponent_band_count_ entries of the decoder's own table, so it stays
  // valid only while this decoder is alive and unmoved.
  std::span<const uint16_t> exponent_bands(int bsize) const {
    return {exponent_bands_[size_t(bsize)].data(), size_t(exponent_band_count_[size_t(bsize)])};
  }
  std::span<const uint16_t> high_bands(int bsize) const {
    return {high_band_sizes_[size_t(bsize)].data(), size_t(high_band_count_[size_t(bsize)])};
  }
  int high_band_start(int bsize) const { return high_band_start_[size_t(bsize)]; }
  int coefs_end(int bsize) const { return coefs_end_[size_t(bsize)]; }

 private:
  WmaDecoder() = default;
  // Pairs a code table with the run and level vectors that decode_run_level reads together for one
  // coefficient table.
  struct CoefReader {
    LookupVlc vlc;
    std::vector<uint16_t> run;
    std::vector<float> level;
  };
  // Per-channel state kept between blocks: the arrays are sized for the largest transform, and
  // frame_out holds 4096 values, the length of one inverse transform.
  struct Channel {
    std::array<float, 2048> exponents{};
    float max_exponent = 1.0f;
    int exponents_bsize = 0;
    bool exponents_initialized = false;
    std::array<bool, kMaxHighBands> high_band_coded{};
    std::array<int, kMaxHighBands> high_band_values{};
    bool coded = false;
    std::array<float, 2048> coefs1{};
    std::array<float, 2048> coefs{};
    std::array<float, 4096> frame_out{};
  };

  Status init_coef_reader(CoefReader& reader, int table);
  Status decode_superframe(std::span<const uint8_t> sf, std::vector<float>& out);
  Status decode_frame(BitReader& r, std::vector<std::vector<float>>& samples);
  // Decodes one block; true when the frame is complete.
  Expected<bool> decode_block(BitReader& r);
  Status decode_exp_vlc(BitReader& r, Channel& ch);
  void decode_exp_lsp(BitReader& r, Channel& ch);
  Status decode_run_level(BitReader& r, const CoefReader& reader, float* out, int limit, int coef_nb_bits);
  void reconstruct(Channel& ch, int bsize, float mult, float mdct_norm, int nb_coefs);
  bool block_next(int bsize);
  // Walks noise_table_ cyclically: the index wraps with & 8191 (8191 goes back to 0), so the table
  // must hold at least 8192 values.
  float noise() {
    const float v = noise_table_[size_t(noise_index_)];
    noise_index_ = (noise_index_ + 1) & 8191;
    return v;
  }

  // Stream.
  int version_ = 2;
  uint16_t channels_ = 1;
  uint32_t sample_rate_ = 0;
  uint32_t bit_rate_ = 0;
  uint16_t block_align_ = 0;
  // Switches.
  bool use_exp_vlc_ = false;
  bool use_bit_reservoir_ = false;
  bool use_variable_block_len_ = false;
  bool use_noise_coding_ = true;
  // Sizes.
  int frame_len_bits_ = 0;
  int frame_len_ = 0;
  int nb_block_sizes_ = 1;
  int byte_offset_bits_ = 0;
  int coef_set_ = 0;
  float high_freq_ = 0;
  // Block state.
  int block_len_bits_ = 0, prev_block_len_bits_ = 0, next_block_len_bits_ = 0;
  bool reset_block_lengths_ = true;
  int block_len_ = 0, block_pos_ = 0, block_num_ = 0;
  // Bands.
  int coefs_start_ = 0;
  std::array<int, kMaxBlockSizes> coefs_end_{};
  std::array<int, kMaxBlockSizes> high_band_start_{};
  std::array<std::array<uint16_t, kMaxBands>, kMaxBlockSizes> exponent_bands_{};
  std::array<int, kMaxBlockSizes> exponent_band_count_{};
  std::array<std::array<uint16_t, kMaxHighBands>, kMaxBlockSizes> high_band_sizes_{};
  std::array<int, kMaxBlockSizes> high_band_count_{};
  // Per channel and shared buffers (large: kept on the heap so the decoder moves cheaply).
  std::unique_ptr<std::array<Channel, 2>> ch_;
  std::vector<float> output_;  // 4096: one inverse transform
  bool ms_stereo_ = false;
  // Transforms.
  std::vector<std::vector<float>> windows_;
  std::vector<MdctNaive> mdct_;
  // Noise.
  std::vector<float> noise_table_;
  int noise_index_ = 0;
  float noise_mult_ = 0;
  // Code tables.
  std::array<CoefReader, 2> coef_readers_;
  LookupVlc hgain_vlc_;
  LookupVlc exp_vlc_;
  std::vector<float> lsp_cos_;
  std::array<float, 256> lsp_pow_e_{};
  std::array<float, 128> lsp_pow_m1_{}, lsp_pow_m2_{};
  // Index e + 60 gives 10^(e/16), so e = 0 sits at index 60 with value 1.0, and 156 entries cover
  // e from -60 to 95.
  std::array<float, 156> exp_power_{};  // 10^(e/16), e = -60..95
  // Bit reservoir.
  std::vector<uint8_t> reservoir_;  // the bytes carried to the next superframe
  // last_bitoffset_ goes with reservoir_ as the bit position paired with the carried bytes.
  int last_bitoffset_ = 0;
  // Input.
  std::vector<uint8_t> pending_;
  std::optional<uint32_t> pending_pts_;
  bool flushed_ = false;
};

}  // namespace zantho::wma
