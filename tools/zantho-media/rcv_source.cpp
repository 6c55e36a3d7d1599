// VC-1 test-container files (".rcv": a header carrying STRUCT_C, STRUCT_A and
// STRUCT_B, then frame records of size, key flag and time) for zantho-media.
#include <algorithm>
#include <cstring>
#include <fstream>

#include "media_source.hpp"
#include "wmv/vc1_decoder.hpp"

namespace zantho::media_tool {
namespace {

// Assembles four bytes at p as a little-endian unsigned value; the caller must make sure four
// bytes are there. For example, bytes 01 02 00 00 give 0x201, which is 513.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Serves pictures from a file held whole in memory. Each call reads frame records from pos_ onward
// until the decoder gives out a picture.
class RcvSource final : public MediaSource {
 public:
  RcvSource(std::vector<uint8_t> file, size_t pos, std::unique_ptr<wmv::vc1::PictureDecoder> d)
      : file_(std::move(file)), pos_(pos), dec_(std::move(d)) {}

  // Picture times count in units of 1/den_ second. den_ stays 30 unless open_rcv set it from
  // STRUCT_B's frame rate.
  std::pair<int, int> time_base() const override { return {1, den_}; }

  // The result points at shown_ and stays valid only until the next call, which recycles its
  // storage. At the end of the stream the result is null with error untouched; a truncated record
  // gives null with error set.
  const Picture* next_picture(std::string& error) override {
    // The picture handed out last is done with: its storage takes a later one.
    if (current_) {
      dec_->recycle(std::move(*current_));
      current_.reset();
    }
    for (;;) {
      // Fewer than eight bytes left means there are no more records. The decoder is flushed once
      // for any picture it still holds back, and every later call returns null.
      if (pos_ + 8 > file_.size()) {
        if (flushed_) return nullptr;
        flushed_ = true;
        current_ = dec_->flush();
        if (!current_) return nullptr;
      } else {
        // Only the low 24 bits of the first word are the size; the top byte carries the key flag.
        // For example, 0x80001234 gives 0x1234 bytes.
        const uint32_t size = le32(&file_[pos_]) & 0x00ffffffu;
        const uint32_t time = le32(&file_[pos_ + 4]);
        pos_ += 8;
        // The size is compared with what remains rather than checking pos_ + size, so a huge size
        // cannot make the sum wrap.
        if (size > file_.size() - pos_) {
          error = "frame record runs past the end of the file";
          return nullptr;
        }
        std::span<const uint8_t> data(file_.data() + pos_, size);
        pos_ += size;
        // Skipped records are counted too, so the number in a skip message is the record's place
        // in the file.
        const uint64_t number = records_++;
        auto r = dec_->decode(data, time);
        if (!r) {
          // The decoder waits for the next key picture; the file reads on.
          skip("picture " + std::to_string(number) + " at " + std::to_string(time) + " ms: " + r.error().to_string());
          continue;
        }
        // A record can decode without yielding a picture yet; the loop then reads the next record.
        if (!r.value()) continue;
        current_ = std::move(*r.value());
      }
      // The plane views point into current_'s buffers, which live until the next call recycles
      // them; each plane's stride equals its width.
      const wmv::YuvFrame& f = *current_;
      shown_.width = f.width;
      shown_.height = f.height;
      shown_.planes = {PlaneView{f.y.data(), f.width, f.width, f.height},
                       PlaneView{f.u.data(), f.chroma_width(), f.chroma_width(), f.chroma_height()},
                       PlaneView{f.v.data(), f.chroma_width(), f.chroma_width(), f.chroma_height()}};
      // The decoder's shown time is in the same milliseconds as the record times fed to decode. It
      // is rescaled to the 1/den_ time base.
      shown_.pts = rescale_ms(dec_->shown_pts(), 1, den_);
      return &shown_;
    }
  }

  // open_rcv sets this right after construction, before any picture is read.
  int den_ = 30;

 private:
  std::vector<uint8_t> file_;
  size_t pos_;
  std::unique_ptr<wmv::vc1::PictureDecoder> dec_;
  // Keeps the picture last handed out, so that its buffers back shown_ until the next call.
  std::optional<wmv::YuvFrame> current_;
  Picture shown_;
  uint64_t records_ = 0;
  // Makes sure the decoder is flushed at most once; after that, running out of records always
  // gives null.
  bool flushed_ = false;
};

// Accepts a head whose fourth byte is 0xC5 and whose STRUCT_C length (bytes 4 to 7) is at least 4.
// A file not named ".rcv" must also have that length under 64.
bool probe_rcv(std::span<const uint8_t> head, const std::string& path) {
  const bool named = path.size() > 4 && path.compare(path.size() - 4, 4, ".rcv") == 0;
  // The size test comes first, so le32 never reads past the head.
  return head.size() >= 8 && head[3] == 0xC5 && le32(&head[4]) >= 4 && (named || le32(&head[4]) < 64);
}

std::unique_ptr<MediaSource> open_rcv(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  // An unopenable path yields an empty vector, so it ends in the "too short" error below.
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  if (file.size() < 8) {
    error = "file too short for a VC-1 test-container header";
    return nullptr;
  }
  const uint32_t c_len = le32(&file[4]);
  // STRUCT_C, then STRUCT_A (height, width), the STRUCT_B length and STRUCT_B.
  if (c_len > file.size() || file.size() - c_len < 8 + 8 + 4) {
    error = "VC-1 test-container header truncated";
    return nullptr;
  }
  size_t pos = 8;
  std::span<const uint8_t> struct_c(file.data() + pos, c_len);
  pos += c_len;
  const uint32_t height = le32(&file[pos]), width = le32(&file[pos + 4]);
  pos += 8;
  const uint32_t b_len = le32(&file[pos]);
  pos += 4;
  // The check above keeps pos at most the file size here, so size - pos does not wrap.
  if (b_len > file.size() - pos) {
    error = "VC-1 test-container STRUCT_B truncated";
    return nullptr;
  }
  uint32_t fps = 0;
  // The frame rate is STRUCT_B's third word and is read only when STRUCT_B is long enough to hold
  // it.
  if (b_len >= 12) fps = le32(&file[pos + 8]);
  pos += b_len;
  auto seq = wmv::vc1::SequenceHeader::parse(struct_c);
  if (!seq) {
    error = seq.error().to_string();
    return nullptr;
  }
  if (width == 0 || height == 0 || width > wmv::vc1::kMaxSide || height > wmv::vc1::kMaxSide) {
    error = "VC-1 test-container picture size " + std::to_string(width) + "x" + std::to_string(height) +
            " is not supported";
    return nullptr;
  }
  // The container's picture size replaces both the coded and the display size from the sequence
  // header.
  seq->coded_width = seq->display_width = width;
  seq->coded_height = seq->display_height = height;
  auto dec = wmv::vc1::PictureDecoder::create(*seq, width, height);
  if (!dec) {
    error = dec.error().to_string();
    return nullptr;
  }
  auto src = std::make_unique<RcvSource>(std::move(file), pos, std::move(dec.value()));
  // A rate of 0, or of 1000 and up, is ignored, which keeps den_ at 30.
  if (fps > 0 && fps < 1000) src->den_ = int(fps);
  return src;
}

}  // namespace
}  // namespace zantho::media_tool

// Hands probe_rcv and open_rcv to the opener registration macro under the name "rcv".
ZANTHO_MEDIA_OPENER(rcv_opener, "rcv", &zantho::media_tool::probe_rcv, &zantho::media_tool::open_rcv)
