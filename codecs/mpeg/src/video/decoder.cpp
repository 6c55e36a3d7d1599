// Stream level of the video decoder: start codes, sequence and picture headers,
// extensions, and the order in which finished pictures leave.
#include "mpeg/video/decoder.hpp"
#include "video/bit_stream.hpp"
#include "video/vlc.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zantho::mpeg2 {

namespace {

// Offset of the next 00 00 01 prefix at or after `from`, or npos.
size_t find_start_code(const uint8_t* p, size_t size, size_t from) {
  // The prefix ends at index i, so the scan starts two bytes past `from`, and a start code exactly
  // at `from` is found. For 00 00 00 01 the result is the offset of the last two zeros.
  size_t i = from + 2;
  while (i < size) {
    if (p[i] > 1) {
      // A byte above 1 cannot be part of a prefix that ends at i, i+1 or i+2, so three positions
      // are skipped at once.
      i += 3;
    } else if (p[i] == 1 && p[i - 1] == 0 && p[i - 2] == 0) {
      return i - 2;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// Bit reader over a header payload; bytes beyond it read as 0.
struct HeaderBits {
  explicit HeaderBits(std::span<const uint8_t> p) : gb(p) {}
  uint32_t get(int n) { return gb.get_bits(n); }
  BitStream gb;
};

// Reads 64 zigzag-ordered values into a raster-order matrix.
bool read_matrix(BitStream& gb, std::array<uint16_t, 64>& m) {
  for (int i = 0; i < 64; ++i) {
    uint32_t v = gb.get_bits(8);
    // A zero entry is rejected, and the matrix is then left only partly filled.
    if (v == 0) return false;
    // kScanZigzag maps the i-th coded value to its raster position.
    m[kScanZigzag[i]] = uint16_t(v);
  }
  return true;
}

// Frame rate by frame_rate_code, as numerator and denominator. Code 0 and codes above 8 give a
// zero numerator, which output treats as unknown.
constexpr uint32_t kFrameRates[16][2] = {{0, 1},     {24000, 1001}, {24, 1}, {25, 1},
                                         {30000, 1001}, {30, 1},   {50, 1}, {60000, 1001},
                                         {60, 1},    {0, 1},        {0, 1},  {0, 1},
                                         {0, 1},     {0, 1},        {0, 1},  {0, 1}};

}  // namespace

Decoder::Decoder() : vlc_(mpeg12_vlcs()) {
  // Default intra matrix and a flat 16 non-intra matrix for luma and chroma, until a sequence
  // header or quant matrix extension replaces them.
  std::copy(kDefaultIntra, kDefaultIntra + 64, intra_matrix_.begin());
  chroma_intra_matrix_ = intra_matrix_;
  non_intra_matrix_.fill(16);
  chroma_non_intra_matrix_.fill(16);
}

Expected<Frames, DecodeError> Decoder::decode_shared(std::span<const uint8_t> bytes,
                                                     std::optional<int64_t> pts) {
  // Frames output before an error in the previous call were held back; they lead this call's
  // result.
  Frames out = std::move(held_);
  held_.clear();
  // output appends through out_ only while a decode or flush call runs, and drops pictures when
  // out_ is null.
  out_ = &out;
  if (pts && !bytes.empty()) {
    // head_offset_ is the stream offset of pending_[head_], so the mark holds the absolute offset
    // of this packet's first byte.
    pts_marks_.push_back({head_offset_ + (pending_.size() - head_), *pts, false});
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());

  std::optional<DecodeError> error;
  while (pending_.size() - head_ > 3) {
    const uint8_t* p = pending_.data();
    size_t start = find_start_code(p, pending_.size(), head_);
    if (start == std::string_view::npos) {
      // With no start code, only the last three bytes are kept, since they may begin a prefix
      // split across calls.
      size_t keep_from = pending_.size() - 3;
      head_offset_ += keep_from - head_;
      head_ = keep_from;
      break;
    }
    head_offset_ += start - head_;
    head_ = start;
    if (pending_.size() - head_ < 8) break;
    size_t next = find_start_code(p, pending_.size(), head_ + 4);
    if (next == std::string_view::npos) {
      // No unit is this long; do not buffer the rest of a damaged file.
      if (pending_.size() - head_ > kMaxUnitSize) {
        size_t keep_from = pending_.size() - 3;
        head_offset_ += keep_from - head_;
        head_ = keep_from;
        error = DecodeError::invalid("unit too large");
      }
      break;
    }
    uint8_t code = p[head_ + 3];
    // The payload excludes the 4-byte start code and ends at the next prefix.
    std::span<const uint8_t> payload(p + head_ + 4, next - head_ - 4);
    uint64_t offset = head_offset_;
    Status st = decode_unit(code, payload, offset);
    // The unit is consumed even when it fails, so a bad unit is not decoded again on the next
    // call.
    head_offset_ += next - head_;
    head_ = next;
    if (!st) {
      error = st.error();
      break;
    }
  }
  // Compact the buffer once the parsed part dominates it.
  if (head_ > 65536 && head_ * 2 > pending_.size()) {
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(head_));
    head_ = 0;
  }
  // Headers that lead no picture for this long lead none: their time stamps go.
  if (unit_start_ && head_offset_ - *unit_start_ > kMaxLead) unit_start_.reset();
  const uint64_t keep_from = unit_start_ ? std::min(*unit_start_, head_offset_) : head_offset_;
  // The front mark is dropped only while the next one is also at or before keep_from, so the
  // latest mark that a coming picture can look up survives.
  while (!pts_marks_.empty() && pts_marks_.size() > 1 && pts_marks_[1].offset <= keep_from)
    pts_marks_.pop_front();
  out_ = nullptr;
  if (error) {
    // The frames stay held for the next call, so the error can be returned now without losing
    // them.
    held_ = std::move(out);
    return unexpected(*error);
  }
  return out;
}

Expected<Frames, DecodeError> Decoder::flush_shared() {
  Frames out = std::move(held_);
  held_.clear();
  out_ = &out;
  std::optional<DecodeError> error;
  // The last unit has no start code after it: decode it now.
  if (pending_.size() - head_ >= 4) {
    const uint8_t* p = pending_.data();
    size_t start = find_start_code(p, pending_.size(), head_);
    if (start != std::string_view::npos && pending_.size() - start >= 4) {
      head_offset_ += start - head_;
      std::span<const uint8_t> payload(p + start + 4, pending_.size() - start - 4);
      if (Status st = decode_unit(p[start + 3], payload, head_offset_); !st) error = st.error();
    }
  }
  // All buffered bytes count as consumed, and the stream offset still advances past them.
  head_offset_ += pending_.size() - head_;
  pending_.clear();
  head_ = 0;
  pts_marks_.clear();
  unit_start_.reset();
  // The picture in progress is output first, then the held reference.
  finish_picture();
  release_references();
  header_pending_ = false;
  out_ = nullptr;
  // Frames take precedence: an error is reported only when nothing was produced.
  if (error && out.empty()) return unexpected(*error);
  return out;
}

Status Decoder::decode_unit(uint8_t code, std::span<const uint8_t> payload, uint64_t offset) {
  last_slice_error_.reset();
  if (code == 0x00) {
    // A picture takes the position of the sequence or GOP header before it, so a time stamp on the
    // packet holding those headers goes to this picture.
    const uint64_t start = unit_start_.value_or(offset);
    unit_start_.reset();
    return picture_header(payload, start);
  }
  // Headers (extensions and user data inside them) lead the picture after them.
  if (code == 0xB3 || code == 0xB8) {
    // Only the first header of a run sets the mark.
    if (!unit_start_) unit_start_ = offset;
  } else if (code != 0xB5 && code != 0xB2) {
    // Extensions (0xB5) and user data (0xB2) keep the mark; any other unit ends the lead.
    unit_start_.reset();
  }
  if (code >= 0x01 && code <= 0xAF) {
    // Slices before any picture, or after a rejected picture header, are skipped.
    if (!cur_ && !header_pending_) return Ok{};
    if (header_pending_) {
      // The picture starts at its first slice, so extensions that follow the picture header apply
      // first.
      if (Status st = start_picture(); !st) return st;
    }
    if (!cur_) return Ok{};
    Status st = decode_slice(code, payload);
    if (!st && st.error().kind == DecodeError::Kind::InvalidData) {
      // The rest of the slice is lost: the picture stays a reference but is not shown.
      cur_->pic.damaged = true;
      // Records the slice's row (code 1 is row 0) and the picture type.
      last_slice_error_ = SliceErrorPlace{int(code) - 1, picture_coding_type_};
      return st;
    }
    return st;
  }
  switch (code) {
    case 0xB3:
      // A new sequence header may change the size and the matrices, so the picture in progress
      // ends first.
      finish_picture();
      header_pending_ = false;
      return sequence_header(payload);
    case 0xB5:
      return extension(payload);
    // Sequence end: the picture in progress is output.
    case 0xB7:
      finish_picture();
      header_pending_ = false;
      return Ok{};
    default:
      return Ok{};
  }
}

Status Decoder::picture_header(std::span<const uint8_t> p, uint64_t offset) {
  header_pending_ = false;
  // Without sizes from a sequence header no picture can be set up. The picture in progress ends,
  // so nothing is mixed into it.
  if (horizontal_size_ == 0 || vertical_size_ == 0) {
    finish_picture();
    return DecodeError::invalid("picture before sequence");
  }
  BitStream gb(p);
  temporal_reference_ = int(gb.get_bits(10));
  // Types 1 to 3 are I, P and B; type 0 and type 4 are refused below.
  int type = int(gb.get_bits(3));
  if (p.size() < 2 || type < 1 || type > 3) {
    finish_picture();
    return DecodeError::unsupported("picture type");
  }
  gb.skip_bits(16);  // vbv_delay
  full_pel_[0] = full_pel_[1] = false;
  if (type == 2 || type == 3) {
    full_pel_[0] = gb.get_bit();
    int f = int(gb.get_bits(3));
    // The forward f_code is read for P and B pictures, the backward one for B only, and 0 is
    // treated as 1. A picture coding extension replaces these values.
    f_code_[0][0] = f_code_[0][1] = std::max(f, 1);
  }
  if (type == 3) {
    full_pel_[1] = gb.get_bit();
    int f = int(gb.get_bits(3));
    f_code_[1][0] = f_code_[1][1] = std::max(f, 1);
  }
  if (!gb.skip_extra_information()) {
    finish_picture();
    return DecodeError::invalid("slice extra bits");
  }
  picture_coding_type_ = type;
  intra_dc_precision_ = 0;
  // The fields a picture coding extension would set are reset to frame-picture defaults, for
  // streams that send no such extension.
  picture_structure_ = 3;
  top_field_first_ = false;
  frame_pred_frame_dct_ = true;
  concealment_motion_vectors_ = q_scale_type_ = intra_vlc_format_ = alternate_scan_ = false;
  repeat_first_field_ = chroma_420_type_ = false;
  progressive_frame_ = progressive_sequence_;
  // The time stamp of the packet in which this picture's start code begins.
  picture_pts_.reset();
  // Takes the newest mark at or before the picture's offset. Each mark goes to one picture only;
  // if that mark is already taken, the picture gets none and output derives its time.
  for (auto it = pts_marks_.rbegin(); it != pts_marks_.rend(); ++it) {
    if (it->offset <= offset) {
      if (!it->used) {
        picture_pts_ = it->pts;
        it->used = true;
      }
      break;
    }
  }
  header_pending_ = true;
  return Ok{};
}

void Decoder::compute_mb_size() {
  // Example: a height of 200 gives 13 rows when progressive, but 2 * ((200 + 31) / 32) = 14 when
  // interlaced.
  mb_width_ = int((horizontal_size_ + 15) / 16);
  // An interlaced sequence has an even number of macroblock rows (two fields).
  if (is_mpeg2_ && !progressive_sequence_)
    mb_height_ = int(2 * ((vertical_size_ + 31) / 32));
  else
    mb_height_ = int((vertical_size_ + 15) / 16);
}

Status Decoder::sequence_header(std::span<const uint8_t> p) {
  BitStream gb(p);
  uint32_t h = gb.get_bits(12);
  uint32_t v = gb.get_bits(12);
  if (p.size() < 2 || h == 0 || v == 0) return DecodeError::invalid("sequence size");
  gb.skip_bits(4);  // aspect ratio
  uint32_t rate_code = gb.get_bits(4);
  gb.skip_bits(18);  // bit rate
  // The marker bit after bit_rate must be 1.
  if (p.size() < 7 || !gb.get_bit()) return DecodeError::invalid("sequence marker");
  gb.skip_bits(10 + 1);  // vbv buffer size, constrained parameters
  std::array<uint16_t, 64> intra{}, non_intra{};
  if (gb.get_bit() && p.size() >= 8) {
    if (!read_matrix(gb, intra)) return DecodeError::invalid("matrix");
    // The intra DC entry is forced to 8.
    intra[0] = 8;
  } else {
    std::copy(kDefaultIntra, kDefaultIntra + 64, intra.begin());
  }
  if (gb.get_bit()) {
    if (!read_matrix(gb, non_intra)) return DecodeError::invalid("matrix");
  } else {
    non_intra.fill(16);
  }
  // Every failure returns before any field is changed, so a refused header leaves the previous
  // sequence in force.
  if (h > kMaxWidth || v > kMaxHeight) return DecodeError::unsupported("picture size");

  intra_matrix_ = chroma_intra_matrix_ = intra;
  non_intra_matrix_ = chroma_non_intra_matrix_ = non_intra;
  horizontal_size_ = h;
  vertical_size_ = v;
  // rate_code has four bits, so it always indexes kFrameRates. The base rate is kept so the
  // sequence extension can scale it.
  base_rate_num_ = kFrameRates[rate_code][0];
  base_rate_den_ = kFrameRates[rate_code][1];
  frame_rate_num_ = base_rate_num_;
  frame_rate_den_ = base_rate_den_;
  // These are MPEG-1 defaults; a sequence extension that follows switches to MPEG-2.
  is_mpeg2_ = false;
  progressive_sequence_ = true;
  progressive_frame_ = true;
  picture_structure_ = 3;
  frame_pred_frame_dct_ = true;
  chroma_format_ = 1;
  chroma_index_ = 0;
  low_delay_ = false;
  matrix_ = codec::ColourMatrix::Bt601;
  compute_mb_size();
  return Ok{};
}

Status Decoder::extension(std::span<const uint8_t> p) {
  if (p.empty()) return DecodeError::invalid("extension id");
  // The extension id is the top four bits of the first byte; unknown ids are ignored.
  switch (p[0] >> 4) {
    case 1: return sequence_extension(p);
    case 2: sequence_display_extension(p); return Ok{};
    case 3: return quant_matrix_extension(p);
    case 8: picture_coding_extension(p); return Ok{};
    default: return Ok{};
  }
}

Status Decoder::sequence_extension(std::span<const uint8_t> p) {
  // Bytes past the payload read as 0.
  auto byte = [&](size_t i) -> uint32_t { return i < p.size() ? p[i] : 0; };
  bool progressive = (byte(1) >> 3) & 1;
  int chroma = int((byte(1) >> 1) & 3);
  // The reserved value 0 falls back to 1, so chroma_index_ stays within 0 to 2.
  if (chroma != 2 && chroma != 3) chroma = 1;
  // Two extension bits each supply bits 12 and 13 of the width and the height.
  uint32_t h_ext = ((byte(1) & 1) << 1) | (byte(2) >> 7);
  uint32_t v_ext = (byte(2) >> 5) & 3;
  // Requires the marker bit at the bottom of the fourth byte.
  if (p.size() < 4 || !(byte(3) & 1)) return DecodeError::invalid("seqext marker");
  uint32_t h = horizontal_size_ | (h_ext << 12);
  uint32_t v = vertical_size_ | (v_ext << 12);
  if (h > kMaxWidth || v > kMaxHeight) return DecodeError::unsupported("picture size");
  horizontal_size_ = h;
  vertical_size_ = v;
  progressive_sequence_ = progressive;
  progressive_frame_ = progressive;
  chroma_format_ = chroma;
  chroma_index_ = uint8_t(chroma - 1);
  low_delay_ = (byte(5) >> 7) & 1;
  uint32_t rate_n = (byte(5) >> 5) & 3;
  uint32_t rate_d = byte(5) & 31;
  // Example: a base of 30000/1001 with n = 1 and d = 0 gives 60000/1001.
  frame_rate_num_ = base_rate_num_ * (rate_n + 1);
  frame_rate_den_ = base_rate_den_ * (rate_d + 1);
  is_mpeg2_ = true;
  compute_mb_size();
  return Ok{};
}

// Only the colour description is used: video_format(3), colour_description,
// then colour_primaries, transfer_characteristics and matrix_coefficients
// (8 bits each). One cut short states nothing.
void Decoder::sequence_display_extension(std::span<const uint8_t> p) {
  if (!is_mpeg2_) return;
  // Bit 0 of p[0] follows the id and video_format; p[3] holds matrix_coefficients, after one byte
  // each for primaries and transfer.
  matrix_ = p.size() >= 4 && (p[0] & 1) ? codec::colour_matrix_from_code(p[3]) : codec::ColourMatrix::Bt601;
}

Status Decoder::quant_matrix_extension(std::span<const uint8_t> p) {
  BitStream gb(p);
  // Skips the extension id.
  gb.skip_bits(4);
  std::array<uint16_t, 64> m{};
  if (gb.get_bit()) {
    // A failed read keeps any matrices already loaded by this extension.
    if (!read_matrix(gb, m)) return DecodeError::invalid("matrix");
    m[0] = 8;
    // Loading an intra matrix also sets the chroma one, which a later chroma intra matrix may
    // replace; the non-intra pair works the same way.
    intra_matrix_ = chroma_intra_matrix_ = m;
  }
  if (gb.get_bit()) {
    if (!read_matrix(gb, m)) return DecodeError::invalid("matrix");
    non_intra_matrix_ = chroma_non_intra_matrix_ = m;
  }
  if (gb.get_bit()) {
    if (!read_matrix(gb, m)) return DecodeError::invalid("matrix");
    m[0] = 8;
    chroma_intra_matrix_ = m;
  }
  if (gb.get_bit()) {
    if (!read_matrix(gb, m)) return DecodeError::invalid("matrix");
    chroma_non_intra_matrix_ = m;
  }
  return Ok{};
}

void Decoder::picture_coding_extension(std::span<const uint8_t> p) {
  auto byte = [&](size_t i) -> int { return i < p.size() ? p[i] : 0; };
  full_pel_[0] = full_pel_[1] = false;
  auto fc = [](int v) { return v == 0 ? 1 : v; };
  // A missing byte reads 0, which gives f_code 1.
  f_code_[0][0] = fc(byte(0) & 15);
  f_code_[0][1] = fc(byte(1) >> 4);
  f_code_[1][0] = fc(byte(1) & 15);
  f_code_[1][1] = fc(byte(2) >> 4);
  intra_dc_precision_ = (byte(2) >> 2) & 3;
  // A payload too short for this byte leaves picture_structure at 0, which start_picture rejects.
  picture_structure_ = byte(2) & 3;
  top_field_first_ = (byte(3) >> 7) & 1;
  frame_pred_frame_dct_ = (byte(3) >> 6) & 1;
  concealment_motion_vectors_ = (byte(3) >> 5) & 1;
  q_scale_type_ = (byte(3) >> 4) & 1;
  intra_vlc_format_ = (byte(3) >> 3) & 1;
  alternate_scan_ = (byte(3) >> 2) & 1;
  repeat_first_field_ = (byte(3) >> 1) & 1;
  chroma_420_type_ = byte(3) & 1;
  progressive_frame_ = (byte(4) >> 7) & 1;
}

Status Decoder::start_picture() {
  header_pending_ = false;
  if (picture_structure_ == 0) return DecodeError::invalid("picture structure");
  const bool field = picture_structure_ != 3;
  // The second field of a frame: the opposite parity of a first field.
  if (field && cur_ && !cur_->second_field && cur_->first_structure != 3 &&
      cur_->first_structure != picture_structure_ &&
      cur_->pic.frame->width == uint32_t(mb_width_ * 16) &&
      cur_->pic.frame->height == uint32_t(mb_height_ * 16) &&
      (picture_coding_type_ == 3) == !cur_->pic.reference) {
    prepare_all(1 << (cur_->first_structure - 1));  // the second field may predict from any of it
    // Pairing also requires the same coded size and the same reference status; otherwise the field
    // starts a new frame.
    cur_->second_field = true;
    cur_->structure = picture_structure_;
    // A field picture covers half the macroblock rows.
    mb_rows_ = mb_height_ / 2;
    return Ok{};
  }
  finish_picture();
  // This is checked only after the previous picture has been finished.
  if (mb_width_ <= 0 || mb_height_ <= 0) return DecodeError::invalid("picture before sequence");
  if (field && (mb_height_ & 1)) return DecodeError::invalid("field picture height");
  // References of another size or chroma format cannot predict this picture.
  const uint32_t w = uint32_t(mb_width_ * 16), h = uint32_t(mb_height_ * 16);
  // Example: a change to another size or chroma format outputs the held reference and drops both
  // references.
  for (const Picture* ref : {&last_ref_, &prev_ref_}) {
    if (ref->frame && (ref->frame->width != w || ref->frame->height != h ||
                       ref->frame->chroma_index != chroma_index_)) {
      release_references();
      break;
    }
  }
  Current c;
  // The frame has the coded size, a multiple of 16; the display size is kept separately.
  c.pic.frame = pool_->acquire(w, h, chroma_index_, false);
  // One entry per macroblock, cleared for the new picture.
  area_ready_.assign(size_t(mb_width_) * size_t(mb_height_), 0);
  c.pic.frame->display_width = horizontal_size_;
  c.pic.frame->display_height = vertical_size_;
  c.pic.frame->matrix = matrix_;
  c.pic.frame->pts = picture_pts_;
  // B pictures (type 3) are never references.
  c.pic.reference = picture_coding_type_ != 3;
  c.first_structure = picture_structure_;
  c.structure = picture_structure_;
  cur_ = std::move(c);
  mb_rows_ = field ? mb_height_ / 2 : mb_height_;
  return Ok{};
}

void Decoder::finish_picture() {
  if (!cur_) return;
  prepare_all(3);
  Picture pic = std::move(cur_->pic);
  cur_.reset();
  // Decode order I0 P3 B1 B2 P6: I0 is held, P3 outputs I0, B1 and B2 go out at once, and P6
  // outputs P3, which gives display order.
  if (!pic.reference) {
    output(pic);
  } else if (low_delay_) {
    output(pic);
    last_ref_ = std::move(pic);
    prev_ref_ = {};
  } else {
    if (last_ref_.frame) output(last_ref_);
    prev_ref_ = std::move(last_ref_);
    last_ref_ = std::move(pic);
  }
}

void Decoder::release_references() {
  // In low-delay mode this reference was already output.
  if (last_ref_.frame && !low_delay_) output(last_ref_);
  last_ref_ = {};
  prev_ref_ = {};
}

void Decoder::output(const Picture& pic) {
  // Damaged pictures, and pictures finished while no call collects output, are dropped.
  if (pic.damaged || !pic.frame || !out_) return;
  Frame& f = *pic.frame;
  if (f.pts) {
    anchor_pts_ = f.pts;
    frames_since_anchor_ = 0;
  } else {
    // No time stamp of its own: one frame period after the previous picture.
    ++frames_since_anchor_;
    int64_t base = anchor_pts_.value_or(0);
    if (!anchor_pts_) {
      // Without any anchor, timing starts at 0: the first unstamped picture gets 0, and the next
      // one period later.
      anchor_pts_ = 0;
      frames_since_anchor_ = 0;
    }
    // Example: at 30000/1001, one frame after the anchor adds 90000 * 1001 / 30000 = 3003 ticks.
    if (frame_rate_num_ != 0)
      f.pts = base + frames_since_anchor_ * 90000 * int64_t(frame_rate_den_) / int64_t(frame_rate_num_);
    else
      f.pts = base + frames_since_anchor_ * 3600;  // 25 frames per second
  }
  out_->push_back(pic.frame);
}

}  // namespace zantho::mpeg2
