// The decoder record behind a WMV1/WMV2 stream: code trees built once, the
// per-macroblock stores of the current picture, the work picture and the
// reference picture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/bit_reader.hpp"
#include "wmv/errors.hpp"
#include "common/vlc_tree.hpp"
#include "wmv/yuv_frame.hpp"

namespace zantho::wmv {

using codec::BitReader;
using codec::VlcTree;

// One run-level table with its escape limits.
struct Wmv2Rl {
  VlcTree tree;
  std::span<const uint8_t> run;
  std::span<const uint8_t> level;
  size_t n = 0;     // index of the escape
  size_t last = 0;  // indices >= last are last-coefficient codes
  uint8_t max_level[2][65] = {};
  uint8_t max_run[2][65] = {};
  // Direct lookup of the short run-level codes (escape excluded).
  static constexpr unsigned kFastBits = 12;
  struct Fast {
    uint8_t length = 0;  // 0: not a short run-level code
    uint8_t run = 0;
    uint8_t level = 0;
    uint8_t last = 0;
  };
  std::vector<Fast> fast;
};

// One candidate picture header.
struct Wmv2FrameHeader {
  size_t header_bits = 0;  // 13 for I, 6 for P (WMV2)
  uint8_t qscale = 0;
  bool inter = false;
  bool all_skipped = false;

  static std::vector<Wmv2FrameHeader> parse_candidates(std::span<const uint8_t> data, uint32_t mb_w,
                                                       uint32_t mb_h);
};

// The code structures of a decoder, built when it is made (or shared, read
// only, between decoders that are given the same set).
struct Wmv2Codes {
  VlcTree intra_mb;
  VlcTree dc[2][2];      // [table index][0 luma, 1 chroma]
  VlcTree inter_mb[4];
  VlcTree mv[2];
  Wmv2Rl rl[6];
  static Wmv2Codes build();
};

class MacroblockDecoder {
 public:
  // Largest accepted picture side; larger streams are refused before allocation.
  static constexpr uint32_t kMaxDimension = 4096;

  MacroblockDecoder(uint32_t width, uint32_t height, std::shared_ptr<const Wmv2Codes> codes = nullptr);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t mb_w() const { return mb_w_; }
  uint32_t mb_h() const { return mb_h_; }
  uint32_t slice_height() const { return slice_height_; }
  bool has_reference() const { return has_ref_; }

  // WMV2 codec extradata (4 bytes). Returns the loop-filter bit.
  bool wmv2_set_extradata(std::span<const uint8_t> extradata);
  int64_t probe_wmv2_payload(std::span<const uint8_t> data, const Wmv2FrameHeader& header) const;
  // Decodes one WMV2 picture; on success it becomes the reference. A J-type
  // (IntraX8) picture answers NotDecoded and drops the reference, since the
  // pictures after it cannot be predicted.
  Status decode_wmv2_frame(std::span<const uint8_t> data, const Wmv2FrameHeader& header);
  // Decodes one WMV1 picture (its own picture layer, the same macroblock layer).
  Status decode_wmv1_frame(std::span<const uint8_t> data);
  // The last decoded picture (the reference) cropped to the stream size.
  void output(YuvFrame& out) const;
  // Installs a picture decoded elsewhere (for example an IntraX8 picture) as
  // the reference and the current picture; its size must be the stream's.
  bool set_reference(const YuvFrame& picture);
  // Why the last picture was concealed from its damaged macroblock on, or
  // empty when it decoded whole. The text names the stream's format.
  const std::string& concealed() const { return concealed_; }

  // Extradata flags (exposed for tests).
  bool mspel_flag = false, abt_flag = false, j_type_flag = false, top_left_mv_flag = false,
       per_mb_rl_flag = false, loop_filter_flag = false;

 private:
  Status decode_macroblocks(BitReader& br, bool inter, unsigned qscale);
  Status decode_intra_mb(BitReader& br, int mb_x, int mb_y, unsigned cbp, unsigned qscale);
  Status decode_inter_mb(BitReader& br, int mb_x, int mb_y, unsigned qscale);
  void predict_mv(BitReader& br, int mb_x, int mb_y, int& px, int& py);
  Status parse_skip_map(BitReader& br);
  void reset_picture_stores();
  void finish_picture();

 public:
  // Block layer (exposed for tests).
  Status wmv2_decode_block_intra_ref(BitReader& br, int mb_x, int mb_y, int n, bool coded, unsigned qscale,
                            bool ac_pred, int16_t block[64]);
  Status wmv2_decode_block_inter_ref(BitReader& br, unsigned qscale, const uint8_t* scan, int16_t block[64]);
  // DC prediction: returns the prediction and whether it came from the top.
  std::pair<int, bool> predict_dc(int mb_x, int mb_y, int n, int scale) const;
  // WMV1 intra macroblocks of P pictures in small low-rate streams.
  std::pair<int, bool> predict_dc_directional(int mb_x, int mb_y, int n, int scale) const;
  // Per-picture values (exposed for tests).
  unsigned dc_table_index = 0, cbp_table_index = 0, mv_table_index = 0;
  unsigned rl_table_index = 0, rl_chroma_table_index = 0;
  bool per_mb_rl = false, mspel = false, per_mb_abt = false, no_rounding = false;
  unsigned abt_type = 0, skip_type = 0, hshift = 0;
  unsigned esc3_level_length = 0, esc3_run_length = 0;
  bool inter_intra_pred = false;  // WMV1 small low-rate streams
  unsigned h263_aic_dir = 0;
  // WMV1 stream state.
  uint32_t wmv1_bit_rate = 0;
  bool flipflop_rounding = false;
  bool wmv1_use_skip_mb_code = false;

 private:
  std::shared_ptr<const Wmv2Codes> codes_holder_;
  const Wmv2Codes& codes_;
  uint32_t width_, height_, mb_w_, mb_h_;
  uint32_t slice_height_;
  bool wmv1_ = false;

  std::vector<uint8_t> skip_map_;
  std::vector<std::array<int, 2>> mvs_;
  std::vector<uint8_t> coded_block_;         // (2 mb_w) x (2 mb_h)
  std::vector<int32_t> dc_store_;            // 6 per macroblock
  std::vector<std::array<int16_t, 16>> ac_store_;  // 6 per macroblock
  // DC and AC stores of a macroblock count only when it was intra in the
  // current picture (its serial equals picture_serial_); others read as reset.
  std::vector<uint32_t> intra_serial_;
  uint32_t picture_serial_ = 1;
  bool intra_in_picture(size_t mb) const { return intra_serial_[mb] == picture_serial_; }
  void fill_rest_from_reference(uint32_t mb_x, uint32_t mb_y);
  void conceal_from(uint32_t mb_x, uint32_t mb_y, const DecoderError& error);
  std::string concealed_;

  WorkPicture cur_, ref_;
  bool has_ref_ = false;
};

}  // namespace zantho::wmv
