// MPEG-1 (ISO/IEC 11172-2) and MPEG-2 (ISO/IEC 13818-2) video decoder: takes the
// elementary stream in chunks of any size and returns finished pictures in
// display order.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "mpeg/video/error.hpp"
#include "mpeg/video/frame.hpp"
#include "mpeg/video/frame_pool.hpp"
#include "mpeg/video/motion.hpp"

namespace zantho::mpeg2 {

class BitStream;
struct Mpeg12Vlcs;

using Frames = std::vector<FramePtr>;

class Decoder {
 public:
  // Larger pictures are refused before anything is allocated.
  static constexpr uint32_t kMaxWidth = 4096;
  static constexpr uint32_t kMaxHeight = 4096;
  // A start code followed by more bytes than this without another is dropped.
  static constexpr size_t kMaxUnitSize = size_t(16) << 20;

  Decoder();

  // Feeds bytes of the stream; `pts` (90 kHz) belongs to the first picture whose
  // start code lies in these bytes. Returns the pictures that became ready in
  // display order. On an error the failing unit (and the picture it belongs to)
  // is dropped; pictures finished before it are kept for the next call.
  Expected<Frames, DecodeError> decode_shared(std::span<const uint8_t> bytes,
                                              std::optional<int64_t> pts = std::nullopt);
  // End of stream: decodes the last unit, closes the current picture and
  // returns every picture still held.
  Expected<Frames, DecodeError> flush_shared();

  // Sequence figures (0 before the first sequence header).
  uint32_t horizontal_size() const { return horizontal_size_; }
  uint32_t vertical_size() const { return vertical_size_; }
  bool is_mpeg2() const { return is_mpeg2_; }
  int chroma_format() const { return chroma_format_; }
  // Where the most recent slice error happened: its macroblock row and the
  // picture_coding_type (for the log line of whoever drives the decoder).
  struct SliceErrorPlace {
    int row = 0;
    int picture_coding_type = 0;
  };
  std::optional<SliceErrorPlace> last_slice_error() const { return last_slice_error_; }

  // Frame rate of the sequence as a fraction (0/1 when unknown).
  std::pair<uint32_t, uint32_t> frame_rate() const { return {frame_rate_num_, frame_rate_den_}; }

  // One slice of the current picture (`code` = slice start code value).
  // Exposed for tests; normally reached through decode_shared.
  Status decode_slice(int code, std::span<const uint8_t> payload);

 private:
  struct Picture {
    std::shared_ptr<Frame> frame;
    bool reference = false;  // I or P
    bool damaged = false;    // a slice failed: kept as a reference, never shown
  };
  // The picture being decoded, and for field pictures which fields are done.
  struct Current {
    Picture pic;
    int first_structure = 3;  // structure of its first coded picture
    int structure = 3;        // structure of the field or frame being decoded
    bool second_field = false;
  };

  Status decode_unit(uint8_t code, std::span<const uint8_t> payload, uint64_t offset);
  Status picture_header(std::span<const uint8_t> p, uint64_t offset);
  Status sequence_header(std::span<const uint8_t> p);
  Status extension(std::span<const uint8_t> p);
  Status sequence_extension(std::span<const uint8_t> p);
  void sequence_display_extension(std::span<const uint8_t> p);
  Status quant_matrix_extension(std::span<const uint8_t> p);
  void picture_coding_extension(std::span<const uint8_t> p);
  Status start_picture();
  void finish_picture();
  void release_references();
  void output(const Picture& pic);
  void compute_mb_size();

  // Slice level.
  Status decode_macroblock(BitStream& gb);
  Status decode_skipped();
  Status read_motion(BitStream& gb, int dir);
  Status decode_intra_block(BitStream& gb, int n, int16_t* block);
  Status decode_inter_block(BitStream& gb, int n, int16_t* block);
  Status decode_dc(BitStream& gb, int component, int& diff);
  void set_qscale(uint32_t code);
  void reconstruct(bool intra, int cbp_mask);
  void predict();
  const Frame* reference(int dir, int ref_parity) const;
  void put_block(int n, int16_t* block, bool add);
  void prepare_area(int ax, int ay, int mask, bool overwritten);
  void prepare_all(int mask);
  void reset_dc();

  // Stream splitting.
  std::vector<uint8_t> pending_;
  size_t head_ = 0;           // first unparsed byte of pending_
  uint64_t head_offset_ = 0;  // stream offset of pending_[head_]
  struct PtsMark {
    uint64_t offset;  // stream offset of the first byte of the chunk
    int64_t pts;
    bool used;
  };
  std::deque<PtsMark> pts_marks_;
  // Where the sequence or group header that leads the next picture began: a
  // time stamp belongs to the picture whose coded data, those headers first,
  // begins in its packet.
  std::optional<uint64_t> unit_start_;
  static constexpr uint64_t kMaxLead = uint64_t(1) << 20;
  Frames held_;  // finished pictures not yet returned
  std::shared_ptr<FramePool> pool_ = std::make_shared<FramePool>();
  Frames* out_ = nullptr;
  std::optional<SliceErrorPlace> last_slice_error_;

  // Sequence.
  uint32_t horizontal_size_ = 0, vertical_size_ = 0;
  int mb_width_ = 0, mb_height_ = 0;
  bool is_mpeg2_ = false;
  bool progressive_sequence_ = true;
  int chroma_format_ = 1;
  uint8_t chroma_index_ = 0;
  bool low_delay_ = false;
  // From the sequence display extension; every sequence header resets it.
  codec::ColourMatrix matrix_ = codec::ColourMatrix::Bt601;
  uint32_t frame_rate_num_ = 0, frame_rate_den_ = 1;
  uint32_t base_rate_num_ = 0, base_rate_den_ = 1;
  std::array<uint16_t, 64> intra_matrix_{}, non_intra_matrix_{}, chroma_intra_matrix_{},
      chroma_non_intra_matrix_{};

  // Picture header and coding extension.
  bool header_pending_ = false;  // a picture header awaits its first slice
  int picture_coding_type_ = 0;
  int temporal_reference_ = 0;
  int f_code_[2][2] = {{1, 1}, {1, 1}};
  bool full_pel_[2] = {false, false};
  int intra_dc_precision_ = 0;
  int picture_structure_ = 3;
  bool top_field_first_ = false;
  bool frame_pred_frame_dct_ = true;
  bool concealment_motion_vectors_ = false;
  bool q_scale_type_ = false;
  bool intra_vlc_format_ = false;
  bool alternate_scan_ = false;
  bool repeat_first_field_ = false;
  bool chroma_420_type_ = false;
  bool progressive_frame_ = true;
  std::optional<int64_t> picture_pts_;

  std::optional<Current> cur_;
  // Per 16x16 area of the current picture, which of its lines (bit 0 those of
  // the top field, bit 1 the bottom) hold a new picture's values (luma 0,
  // chroma 128) or what was decoded since: a recycled picture is not cleared
  // up front, each area is just before its first write, and every area left
  // when a first field or the picture ends.
  std::vector<uint8_t> area_ready_;
  Picture last_ref_, prev_ref_;

  // Output timing: pictures without a time stamp continue from the last one.
  std::optional<int64_t> anchor_pts_;
  int64_t frames_since_anchor_ = 0;

  // Slice and macroblock state.
  int mb_x_ = 0, mb_y_ = 0;
  int mb_rows_ = 0;  // macroblock rows of the current picture (half in a field picture)
  int qscale_ = 0;
  int dc_pred_[3] = {0, 0, 0};
  int last_mv_[2][2][2] = {};  // [field r][direction][component]
  int mv_[2][4][2] = {};       // [direction][vector][component], in half samples
  int field_select_[2][2] = {};
  enum MotionType { kMotionFrame, kMotion16x8, kMotionField, kMotionDualPrime };
  MotionType motion_type_ = kMotionFrame;
  bool dir_[2] = {false, false};
  bool prev_intra_ = false;
  bool prev_dir_[2] = {false, false};
  int dct_type_ = 0;
  int block_count_ = 6;
  alignas(16) int16_t blocks_[12][64] = {};
  MotionCompensator mc_;
  const Mpeg12Vlcs& vlc_;
};

}  // namespace zantho::mpeg2
