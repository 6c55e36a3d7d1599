// VC-1 video (SMPTE 421M progressive pictures): WMV3 Simple and Main profile
// and WVC1 Advanced profile. Sequence and entry-point headers, picture headers
// and a picture decoder that hands out pictures in display order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/colour_matrix.hpp"
#include "wmv/errors.hpp"
#include "wmv/yuv_frame.hpp"

namespace zantho::wmv::vc1 {

enum class Profile : uint8_t { Simple = 0, Main = 1, Advanced = 2 };
const char* profile_name(Profile p);

// Largest accepted coded side; larger streams are refused before allocation.
inline constexpr uint32_t kMaxSide = 4096;

struct SequenceHeader {
  uint32_t frame_rate_num = 0, frame_rate_den = 1;
  uint32_t coded_width = 0, coded_height = 0;
  uint32_t display_width = 0, display_height = 0;
  uint8_t level = 0;
  uint8_t max_b_frames = 0;
  uint8_t dquant = 0;
  uint8_t hrd_num_leaky_buckets = 0;
  uint8_t quantizer = 0;
  Profile profile = Profile::Main;
  std::optional<uint8_t> range_mapy, range_mapuv;
  bool loop_filter = false, fast_uvmc = false, extended_mv = false, vstransform = false, overlap = false;
  bool extended_dmv = false;
  bool multires = false, syncmarker = false, rangered = false, res_x8 = false, res_fasttx = false,
       res_sprite = false;
  bool res_rtm_flag = false;
  bool finterpflag = false;
  bool postprocflag = false, pulldown = false, interlace = false, tfcntrflag = false;
  bool panscan_flag = false, refdist_flag = false, broken_link = false, closed_entry = false;
  // From MATRIX_COEF (Advanced only).
  codec::ColourMatrix matrix = codec::ColourMatrix::Bt601;

  // WMV3 STRUCT_C (4 bytes, more accepted).
  static Expected<SequenceHeader> parse(std::span<const uint8_t> data);
  // WVC1 extradata: a sequence header and an entry point behind start codes.
  static Expected<SequenceHeader> parse_wvc1(std::span<const uint8_t> extradata);
  // An entry-point payload (after its start code, unescaped). Applied to a
  // copy first, so a payload cut short changes nothing.
  Status apply_wvc1_entry_point(std::span<const uint8_t> payload);
  // True when the integer transforms are in use (Advanced, or RES_FASTTX).
  bool integer_transform() const { return profile == Profile::Advanced || res_fasttx; }
};

// Position of the first 00 00 01 at or after `from` that a type byte follows.
std::optional<size_t> find_vc1_marker(std::span<const uint8_t> data, size_t from);
// The payload with its emulation-prevention bytes removed.
std::vector<uint8_t> vc1_unescape_buffer(std::span<const uint8_t> data);

enum class FrameType : uint8_t { I = 0, P = 1, B = 2, BI = 3, Skipped = 4 };
const char* frame_type_name(FrameType t);

// Motion-vector modes.
enum class MvMode : uint8_t {
  HalfBilinear = 0,  // one vector, half-sample, bilinear
  Quarter = 1,       // one vector, quarter-sample, bicubic
  HalfBicubic = 2,   // one vector, half-sample, bicubic
  Intensity = 3,     // intensity compensation; the real mode is MVMODE2
  Mixed = 4,         // one or four vectors per macroblock
};

struct PictureHeader {
  std::vector<uint8_t> acpred_plane, overflags_plane, skip_plane, direct_plane, mvtype_plane;
  bool acpred_raw = false, overflags_raw = false, skip_raw = false, direct_raw = false, mvtype_raw = false;
  uint64_t header_bits = 0;
  uint32_t pts = 0;
  uint32_t bfraction_num = 1, bfraction_den = 2;
  bool halfqp = false;
  bool rangeredfrm = false;
  bool ttmbf = true;
  bool transdctab = false;
  bool dquantfrm = false, dqbilevel = false;
  uint8_t dqprofile = 0, dqedge = 0, altpquant = 0;
  std::optional<bool> rndctrl;
  FrameType type = FrameType::I;
  MvMode mvmode = MvMode::Quarter;
  MvMode mvmode_eff = MvMode::Quarter;  // MVMODE2 under intensity compensation
  uint8_t pqindex = 1, pquant = 1;
  bool uniform_quant = true;
  uint8_t mvrange = 0;
  uint8_t rptfrm = 0;
  uint8_t condover = 0;
  uint8_t lumscale = 32, lumshift = 0;
  uint8_t mvtab = 0, cbptab = 0;
  uint8_t ttfrm = 0;
  uint8_t transacfrm = 0, transacfrm2 = 0;

  // Parses the picture layer; `mb_w` x `mb_h` sizes the bitplanes.
  static Expected<PictureHeader> parse(std::span<const uint8_t> data, const SequenceHeader& seq, uint32_t pts,
                                       uint32_t mb_w, uint32_t mb_h);
  bool quarter_pel() const { return mvmode_eff == MvMode::Quarter || mvmode_eff == MvMode::Mixed; }
};

class FrameDecoder;

// Decodes the pictures of one stream and hands them out in display order,
// cropped to the display size.
class PictureDecoder {
 public:
  // `width` x `height` is the display size; the coded size is the sequence's
  // (or the display size rounded up to whole macroblocks when it has none).
  static Expected<std::unique_ptr<PictureDecoder>> create(const SequenceHeader& seq, uint32_t width,
                                                          uint32_t height);
  ~PictureDecoder();

  // One coded picture (for WVC1 the frame unit without its start code,
  // unescaped). Returns the picture to show now, if any. A picture that
  // fails leaves the references alone; pictures up to the next key picture
  // are then skipped.
  Expected<std::optional<YuvFrame>> decode(std::span<const uint8_t> data, uint32_t pts);
  // The picture held back for display order, once, at the end of the stream.
  std::optional<YuvFrame> flush();
  // Gives back a picture handed out earlier: a later one is written into its
  // storage instead of fresh memory.
  void recycle(YuvFrame&& used) { spare_ = std::move(used); }

  SequenceHeader& sequence();
  const SequenceHeader& sequence() const;
  // The presentation time of the picture last handed out.
  uint32_t shown_pts() const { return shown_pts_; }
  // The type of the last picture whose header parsed.
  std::optional<FrameType> last_type() const { return last_type_; }

 private:
  PictureDecoder() = default;
  YuvFrame crop();
  std::unique_ptr<FrameDecoder> frame_;
  uint32_t width_ = 0, height_ = 0;
  std::optional<YuvFrame> held_;
  YuvFrame spare_;
  uint32_t held_pts_ = 0, shown_pts_ = 0;
  std::optional<FrameType> last_type_;
  bool need_key_ = false;
};

}  // namespace zantho::wmv::vc1
