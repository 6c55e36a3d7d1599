// WMV1 picture layer. WMV1 shares the WMV2 macroblock and block layers except
// for a few switches: a per-macroblock skip bit instead of a skip map, one
// fixed inter macroblock table, the plain median vector predictor, the 8x8
// simple transform, and (in small low-rate streams) a coded DC direction for
// intra macroblocks of P pictures.
#include "wmv/macroblock_decoder.hpp"

namespace zantho::wmv {
namespace {

constexpr uint32_t kPerMbRlBitRate = 50 * 1024;
constexpr uint32_t kInterIntraBitRate = 128 * 1024;

}  // namespace

Status MacroblockDecoder::decode_wmv1_frame(std::span<const uint8_t> data) {
  wmv1_ = true;
  concealed_.clear();
  BitReader br(data);
  if (br.bits_left() * 8 < size_t(mb_w_) * mb_h_) return DecoderError::invalid("WMV1: picture too short");
  const unsigned type = br.get(2);
  if (type > 1) return DecoderError::invalid("WMV1: invalid picture type");
  const bool inter = type == 1;
  const unsigned q = br.get(5);
  if (q == 0) return DecoderError::invalid("WMV1: qscale 0");
  if (!inter) {
    unsigned code = br.get(5);
    if (code < 0x17) return DecoderError::invalid("WMV1: invalid slice code");
    slice_height_ = mb_h_ / (code - 0x16);
    br.skip(5);  // frame rate
    wmv1_bit_rate = br.get(11) * 1024;
    flipflop_rounding = br.get1();
    per_mb_rl = wmv1_bit_rate > kPerMbRlBitRate ? br.get1() : false;
    if (!per_mb_rl) {
      rl_chroma_table_index = br.decode012();
      rl_table_index = br.decode012();
    }
    dc_table_index = br.get1();
    inter_intra_pred = false;
    no_rounding = true;
  } else {
    if (!has_ref_) return DecoderError::not_decoded("WMV1: P picture without a reference");
    wmv1_use_skip_mb_code = br.get1();
    per_mb_rl = wmv1_bit_rate > kPerMbRlBitRate ? br.get1() : false;
    if (!per_mb_rl) {
      rl_table_index = br.decode012();
      rl_chroma_table_index = rl_table_index;
    }
    dc_table_index = br.get1();
    mv_table_index = br.get1();
    inter_intra_pred = uint64_t(width_) * height_ < 320 * 240 && wmv1_bit_rate <= kInterIntraBitRate;
    no_rounding = flipflop_rounding ? !no_rounding : false;
  }
  mspel = false;
  abt_type = 0;
  per_mb_abt = false;
  reset_picture_stores();
  std::fill(skip_map_.begin(), skip_map_.end(), 0);
  CODEC_TRY(decode_macroblocks(br, inter, q));
  finish_picture();
  return Ok{};
}

}  // namespace zantho::wmv
