// Pictures of one VC-1 stream in display order, cropped to the display size.
#include <algorithm>
#include <vector>

#include "vc1/frame_decoder.hpp"

namespace zantho::wmv::vc1 {

Expected<std::unique_ptr<PictureDecoder>> PictureDecoder::create(const SequenceHeader& seq, uint32_t width,
                                                                 uint32_t height) {
  uint32_t cw = seq.coded_width ? seq.coded_width : width;
  uint32_t ch = seq.coded_height ? seq.coded_height : height;
  if (cw == 0 || ch == 0) return DecoderError::invalid("VC-1 picture size is zero");
  if (cw > kMaxSide || ch > kMaxSide)
    return DecoderError::unsupported("VC-1 picture size " + std::to_string(cw) + "x" + std::to_string(ch) +
                                     " is above 4096x4096");
  if (width == 0 || width > cw) width = cw;
  if (height == 0 || height > ch) height = ch;
  std::unique_ptr<PictureDecoder> d(new PictureDecoder());
  d->frame_ = std::make_unique<FrameDecoder>(seq, cw, ch);
  d->width_ = width;
  d->height_ = height;
  return d;
}

PictureDecoder::~PictureDecoder() = default;

SequenceHeader& PictureDecoder::sequence() { return frame_->seq; }
const SequenceHeader& PictureDecoder::sequence() const { return frame_->seq; }

namespace {
// Rows of `width` samples out of a plane `stride` wide, copied once into
// `out` (no clearing first; storage `out` already has is kept).
void rows_of(const std::vector<uint8_t>& plane, uint32_t stride, uint32_t width, uint32_t rows,
             std::vector<uint8_t>& out) {
  out.clear();
  if (width == stride) {
    out.insert(out.end(), plane.begin(), plane.begin() + ptrdiff_t(size_t(width) * rows));
    return;
  }
  out.reserve(size_t(width) * rows);
  for (uint32_t r = 0; r < rows; ++r) {
    const auto row = plane.begin() + ptrdiff_t(size_t(r) * stride);
    out.insert(out.end(), row, row + width);
  }
}
}  // namespace

YuvFrame PictureDecoder::crop() {
  const YuvFrame& w = frame_->out();
  YuvFrame f = std::move(spare_);
  spare_ = YuvFrame{};
  f.width = width_;
  f.height = height_;
  f.matrix = frame_->seq.matrix;
  rows_of(w.y, w.width, width_, height_, f.y);
  rows_of(w.u, w.width / 2, f.chroma_width(), f.chroma_height(), f.u);
  rows_of(w.v, w.width / 2, f.chroma_width(), f.chroma_height(), f.v);
  return f;
}

Expected<std::optional<YuvFrame>> PictureDecoder::decode(std::span<const uint8_t> data, uint32_t pts) {
  FrameDecoder& fd = *frame_;
  std::optional<YuvFrame> none;
  // A Simple/Main picture of one byte is a skipped picture: the previous one again.
  Expected<PictureHeader> header = PictureHeader{};
  if (fd.seq.profile != Profile::Advanced && data.size() == 1) {
    header->type = FrameType::Skipped;
    header->pts = pts;
  } else {
    header = PictureHeader::parse(data, fd.seq, pts, fd.mb_w(), fd.mb_h());
  }
  if (!header) {
    need_key_ = true;
    return header.error();
  }
  const FrameType type = header->type;
  last_type_ = type;
  const bool anchor = type == FrameType::I || type == FrameType::P || type == FrameType::Skipped;
  if (need_key_) {
    if (type != FrameType::I) return none;
    need_key_ = false;
  }
  // A B picture without both anchors has nothing to predict from: not shown.
  if (type == FrameType::B && !fd.has_both_anchors()) return none;
  auto st = fd.decode_frame(data, *header);
  if (!st) {
    need_key_ = true;
    return st.error();
  }
  if (!anchor) {
    shown_pts_ = pts;
    return std::optional<YuvFrame>(crop());
  }
  // Anchors are shown after the B pictures that precede them in display order.
  std::optional<YuvFrame> shown = std::move(held_);
  shown_pts_ = held_pts_;
  held_ = crop();
  held_pts_ = pts;
  return shown;
}

std::optional<YuvFrame> PictureDecoder::flush() {
  std::optional<YuvFrame> f = std::move(held_);
  held_.reset();
  shown_pts_ = held_pts_;
  return f;
}

}  // namespace zantho::wmv::vc1
