// Writes small MPEG video streams bit by bit, for tests that need syntax the
// fixture clips do not have (or faults they must not have).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zantho::mpeg2::test {

class BitWriter {
 public:
  void put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) bit((value >> i) & 1);
  }
  // A code written as its bit string, e.g. "0011".
  void code(const std::string& bits) {
    for (char c : bits) bit(c == '1');
  }
  void align() {
    while (n_ & 7) bit(0);
  }
  void start_code(uint8_t code) {
    align();
    put(0x000001, 24);
    put(code, 8);
  }
  std::vector<uint8_t> bytes() const { return bytes_; }

 private:
  void bit(bool b) {
    if ((n_ & 7) == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= uint8_t(0x80 >> (n_ & 7));
    ++n_;
  }
  std::vector<uint8_t> bytes_;
  size_t n_ = 0;
};

// Sequence header (25 frames per second, default matrices).
inline void sequence_header(BitWriter& w, uint32_t width, uint32_t height) {
  w.start_code(0xB3);
  w.put(width & 0xFFF, 12);
  w.put(height & 0xFFF, 12);
  w.put(1, 4);       // square pixels
  w.put(3, 4);       // 25 Hz
  w.put(0x3FFFF, 18);
  w.put(1, 1);       // marker
  w.put(16, 10);     // vbv buffer size
  w.put(0, 1);       // constrained parameters
  w.put(0, 1);       // no intra matrix
  w.put(0, 1);       // no non-intra matrix
}

inline void sequence_extension(BitWriter& w, bool progressive, int chroma_format = 1,
                               uint32_t h_ext = 0, uint32_t v_ext = 0) {
  w.start_code(0xB5);
  w.put(1, 4);
  w.put(0x48, 8);  // main profile, main level
  w.put(progressive, 1);
  w.put(uint32_t(chroma_format), 2);
  w.put(h_ext, 2);
  w.put(v_ext, 2);
  w.put(0, 12);  // bit rate extension
  w.put(1, 1);   // marker
  w.put(0, 8);   // vbv extension
  w.put(0, 1);   // low delay
  w.put(0, 2);
  w.put(0, 5);
}

// Sequence display extension: video format unspecified; with `matrix` a
// colour description (primaries and transfer BT.709) with that
// matrix_coefficients; the display size is `width` x `height`.
inline void sequence_display_extension(BitWriter& w, std::optional<uint8_t> matrix, uint32_t width,
                                       uint32_t height) {
  w.start_code(0xB5);
  w.put(2, 4);
  w.put(5, 3);
  w.put(matrix.has_value(), 1);
  if (matrix) {
    w.put(1, 8);
    w.put(1, 8);
    w.put(*matrix, 8);
  }
  w.put(width, 14);
  w.put(1, 1);  // marker
  w.put(height, 14);
}

inline void picture_header(BitWriter& w, int type, int temporal_reference = 0) {
  w.start_code(0x00);
  w.put(uint32_t(temporal_reference), 10);
  w.put(uint32_t(type), 3);
  w.put(0xFFFF, 16);
  if (type == 2 || type == 3) w.put(0x7 /* f_code 7, MPEG-2 */, 4);
  if (type == 3) w.put(0x7, 4);
  w.put(0, 1);  // no extra information
}

inline void picture_coding_extension(BitWriter& w, int structure, bool frame_pred_frame_dct,
                                     bool top_field_first = true) {
  w.start_code(0xB5);
  w.put(8, 4);
  w.put(0x1111, 16);  // f_codes
  w.put(0, 2);        // intra_dc_precision 8 bits
  w.put(uint32_t(structure), 2);
  w.put(top_field_first, 1);
  w.put(frame_pred_frame_dct, 1);
  w.put(0, 1);  // concealment vectors
  w.put(0, 1);  // q_scale_type
  w.put(0, 1);  // intra_vlc_format
  w.put(0, 1);  // alternate_scan
  w.put(0, 1);  // repeat_first_field
  w.put(1, 1);  // chroma_420_type
  w.put(structure == 3, 1);  // progressive_frame
  w.put(0, 1);  // composite display
}

// An intra macroblock of 4:2:0 whose luma DC differential is `luma_dc`
// (-1, 0 or +1, on the first block only) and whose chroma is unchanged.
inline void intra_macroblock(BitWriter& w, int luma_dc = 0, const std::string& type_code = "1") {
  w.code(type_code);  // macroblock_type: intra ("1" in I pictures)
  for (int b = 0; b < 4; ++b) {
    if (b == 0 && luma_dc != 0) {
      w.code("00");  // dct_dc_size_luminance 1
      w.put(luma_dc > 0 ? 1 : 0, 1);
    } else {
      w.code("100");  // dct_dc_size_luminance 0
    }
    w.code("10");  // end of block
  }
  for (int b = 0; b < 2; ++b) w.code("0010");  // chroma size 0, end of block
}

// A slice of `count` intra macroblocks starting at column 0.
inline void intra_slice(BitWriter& w, int row, int count, int luma_dc = 0, int qscale_code = 1) {
  w.start_code(uint8_t(row + 1));
  w.put(uint32_t(qscale_code), 5);
  w.put(0, 1);  // no extra information
  for (int i = 0; i < count; ++i) {
    w.code("1");  // address increment 1
    intra_macroblock(w, i == 0 ? luma_dc : 0);
  }
}

}  // namespace zantho::mpeg2::test
