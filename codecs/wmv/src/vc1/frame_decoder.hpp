// The VC-1 frame decoder: code structures built once, per-macroblock stores
// of the current picture, and the reference pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/bit_reader.hpp"
#include "common/vlc_tree.hpp"
#include "wmv/vc1_decoder.hpp"

namespace zantho::wmv::vc1 {

// Lends a stored picture to the reference slot for one picture's decode when
// it needs no rewrite (a swap instead of a copy) and gives it back on every
// way out.
class LentPicture {
 public:
  LentPicture(YuvFrame& slot, YuvFrame& stored, bool lend) : slot_(slot), stored_(stored), lent_(lend) {
    if (lent_) std::swap(slot_, stored_);
  }
  ~LentPicture() {
    if (lent_) std::swap(slot_, stored_);
  }
  LentPicture(const LentPicture&) = delete;
  LentPicture& operator=(const LentPicture&) = delete;

 private:
  YuvFrame& slot_;
  YuvFrame& stored_;
  bool lent_;
};

using codec::BitReader;
using codec::VlcTree;

struct Mv {
  int32_t x = 0, y = 0;
  bool operator==(const Mv&) const = default;
};

// One AC coding set with its escape limits.
struct AcSet {
  VlcTree tree;
  std::span<const uint8_t> run, level;
  uint32_t count = 0;     // the escape symbol
  uint32_t not_last = 0;  // symbols at or above are last coefficients
  uint8_t max_level[2][65] = {};
  uint8_t max_run[2][65] = {};
};

struct Vc1Codes {
  VlcTree intra_cbpcy;
  VlcTree dc[2][2];  // [TRANSDCTAB][0 luma, 1 chroma]
  VlcTree cbpcy[4], mvdata[4], ttmb[3], ttblk[3], subblkpat[3];
  AcSet ac[8];
  static Vc1Codes build();
  // Built on first use and shared by every decoder: the structures never change.
  static const Vc1Codes& shared();
};

// One coefficient of the AC layer.
struct AcCoeff {
  uint32_t run = 0;
  int32_t level = 0;
  bool last = false;
};

class FrameDecoder {
 public:
  FrameDecoder(const SequenceHeader& seq, uint32_t width, uint32_t height);
  FrameDecoder(const FrameDecoder&) = delete;  // decoded_ points into the object
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // Decodes one picture into the work frame; references change only on success.
  Status decode_frame(std::span<const uint8_t> data, const PictureHeader& header);

  // The picture last decoded (whole macroblocks).
  const YuvFrame& out() const { return *decoded_; }
  uint32_t mb_w() const { return mb_w_; }
  uint32_t mb_h() const { return mb_h_; }
  SequenceHeader seq;

  bool has_both_anchors() const { return prev_anchor_.has_value() && next_anchor_.has_value(); }

  // Syntax pieces (exposed for tests).
  Expected<int32_t> read_mquant(BitReader& br, int mb_x, int mb_y) const;
  // One coefficient into c: none, or the text of the error. The plain codes
  // are decoded here, inline; escapes out of line.
  const char* decode_ac_coeff(BitReader& br, unsigned set, AcCoeff& c) {
    const AcSet& s = codes_.ac[set > 7 ? 7 : set];
    const auto sym = s.tree.decode(br);
    if (!sym) return "invalid WMV3 AC VLC";
    const uint32_t v = uint32_t(*sym);
    if (v > s.count) return "invalid WMV3 AC symbol";
    if (v == s.count) return decode_ac_escape(br, s, c);
    c.run = s.run[v];
    c.level = s.level[v];
    c.last = v >= s.not_last;
    const auto sign = br.read_bits(1);
    if (!sign) return "truncated WMV3 AC sign";
    // Negated without a branch: the sign bit is as often 0 as 1.
    const int neg = -int(*sign);
    c.level = (c.level ^ neg) - neg;
    return nullptr;
  }
  Status decode_intra_coeffs(BitReader& br, int mb_x, int mb_y, int n, bool coded, int32_t mquant, bool acpred,
                             bool picture_mode, unsigned set, int32_t block[64]);

 private:
  struct BlockData {
    int32_t c[64];
  };

  const char* decode_ac_escape(BitReader& br, const AcSet& s, AcCoeff& c);

  // Frame-level passes.
  Status decode_intra(std::span<const uint8_t> data);
  Status decode_p(std::span<const uint8_t> data);
  Status decode_b(std::span<const uint8_t> data);
  void reset_picture_state();
  void choose_coding_sets();
  void write_intra_blocks(bool only_flagged);
  // Stores clamped values at block k of a macroblock.
  void write_block(int x, int y, int k, const int32_t* b);
  void signed_overlap(bool rangered);
  void selective_overlap();
  void i_loop_filter(YuvFrame& f);
  void p_loop_filter();
  void anchor_update();

  // P macroblocks.
  Status decode_p_mb(BitReader& br, int mb_x, int mb_y);
  Expected<std::array<int32_t, 4>> read_mvdata(BitReader& br);  // dx, dy, intra, more
  Expected<Mv> predict_p_mv(BitReader& br, int mb_x, int mb_y, int n, Mv d, bool one_mv, bool intra);
  Expected<uint8_t> decode_p_residual(BitReader& br, int mb_x, int mb_y, int n, int32_t mquant, int& ttmb,
                                      bool first, int32_t out[64]);
  void add_residual(int mb_x, int mb_y, int n, const int32_t block[64]);

  // B macroblocks.
  Status decode_b_mb(BitReader& br, int mb_x, int mb_y, std::vector<Mv>& fwd, std::vector<Mv>& bwd);
  std::pair<Mv, Mv> b_predict(int mb_x, int mb_y, Mv dfwd, Mv dbwd, bool intra, int type, bool direct,
                              const std::vector<Mv>& fwd, const std::vector<Mv>& bwd) const;

  // Motion compensation into out_.
  // `to`, when given, takes a whole macroblock's prediction (16 wide) instead
  // of the picture, as the second half of a blended prediction.
  void mc_luma(const YuvFrame& ref, int mb_x, int mb_y, Mv mv, int block, MvMode mode, uint8_t* to = nullptr);
  // `to_u` and `to_v`, when given, take the 8x8 predictions instead of the picture.
  void mc_chroma(const YuvFrame& ref, int mb_x, int mb_y, Mv mv, bool second, uint8_t* to_u = nullptr,
                 uint8_t* to_v = nullptr);
  // Chroma of a four-vector macroblock; sets its anchor and loop-filter vectors.
  void mc_4mv_chroma(const YuvFrame& ref, int mb_x, int mb_y);
  void mc_blend(int mb_x, int mb_y, Mv fwd, Mv bwd);

  size_t mbi(int mb_x, int mb_y) const { return size_t(mb_y) * mb_w_ + size_t(mb_x); }
  size_t blk(int mb_x, int mb_y, int n) const { return mbi(mb_x, mb_y) * 6 + size_t(n); }

  const Vc1Codes& codes_;
  uint32_t width_, height_, mb_w_, mb_h_;
  PictureHeader hdr_;
  YuvFrame out_;
  std::optional<YuvFrame> prev_anchor_, next_anchor_;  // the latter is also the P reference
  const YuvFrame* decoded_ = &out_;
  YuvFrame ref_, ref_b_;  // prepared copies for the current picture
  std::optional<std::vector<Mv>> anchor_mvs_;
  uint8_t rnd_ = 0;
  bool pending_ic_ = false;
  uint8_t pending_lumscale_ = 32, pending_lumshift_ = 0;
  uint8_t esc3_level_len_ = 0, esc3_run_len_ = 0;
  unsigned luma_set_ = 0, chroma_set_ = 0;

  std::vector<BlockData> blocks_;         // 6 per macroblock
  std::vector<uint8_t> intra_;            // 6 per macroblock
  std::vector<int32_t> dc_;               // 6 per macroblock
  std::vector<std::array<int32_t, 8>> ac_left_, ac_top_;  // 6 per macroblock, entries 1..7
  std::vector<int32_t> mquant_;           // per macroblock, signed
  std::vector<uint8_t> coded_;            // (2 mb_w) x (2 mb_h)
  std::vector<uint8_t> overflags_;        // per macroblock
  std::vector<uint8_t> pattern_;          // 6 per macroblock: coded 4x4 quarters
  std::vector<uint8_t> ttype_;            // 6 per macroblock
  std::vector<Mv> block_mv_;              // (2 mb_w) x (2 mb_h) luma block vectors
  std::vector<Mv> mb_mv_;                 // per macroblock
  std::vector<Mv> chroma_mv_;             // per macroblock, for the loop filter
  std::vector<uint8_t> lf_bound_, lf_inner_;  // lane bits of one row of block edges
  std::vector<uint8_t> lf_info_, lf_type_;     // one plane's blocks for the loop filter
  std::vector<uint64_t> lf_mv_;
};

}  // namespace zantho::wmv::vc1
