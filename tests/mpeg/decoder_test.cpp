// Stream-level behaviour of the video decoder: headers, picture order and
// timing, field pictures, sizes, and how it goes on after damaged data.
#include <gtest/gtest.h>

#include "clip_support.hpp"
#include "framemd5.hpp"
#include "mpeg/av.hpp"
#include "mpeg/convert.hpp"
#include "mpeg/video/decoder.hpp"
#include "stream_builder.hpp"

namespace zantho::mpeg2::test {
namespace {

// Decodes all of `data` (calling again after errors, as the pipeline does).
struct Decoded {
  Frames frames;
  std::vector<DecodeError> errors;
};

Decoded decode_all(const std::vector<uint8_t>& data, size_t chunk = 4096) {
  Decoder dec;
  Decoded run;
  auto take = [&](Expected<Frames, DecodeError> r) {
    if (!r.ok()) {
      run.errors.push_back(r.error());
      return false;
    }
    run.frames.insert(run.frames.end(), r->begin(), r->end());
    return true;
  };
  for (size_t i = 0; i < data.size(); i += chunk) {
    if (!take(dec.decode_shared(std::span(data).subspan(i, std::min(chunk, data.size() - i)))))
      while (!take(dec.decode_shared({}))) {
      }
  }
  take(dec.flush_shared());
  return run;
}

std::vector<std::string> hashes(const Frames& frames) {
  std::vector<std::string> h;
  for (const auto& f : frames) h.push_back(frame_md5(*f));
  return h;
}

std::vector<std::string> ref_hashes(const std::string& stem) {
  return zantho::tool::read_framemd5_hashes(fixture(stem + ".framemd5"));
}

// A one-picture MPEG-1 I picture of uniform grey 128 + dc.
std::vector<uint8_t> grey_picture_stream(uint32_t w, uint32_t h, int dc) {
  BitWriter bw;
  sequence_header(bw, w, h);
  picture_header(bw, 1);
  int mbw = int((w + 15) / 16), mbh = int((h + 15) / 16);
  for (int row = 0; row < mbh; ++row) intra_slice(bw, row, mbw, dc);
  bw.start_code(0xB7);
  return bw.bytes();
}

TEST(Decoder, PictureBeforeSequenceFailsThenRecovers) {
  BitWriter bw;
  picture_header(bw, 1);
  intra_slice(bw, 0, 2);
  auto head = bw.bytes();
  auto rest = grey_picture_stream(32, 16, 1);
  head.insert(head.end(), rest.begin(), rest.end());
  Decoded run = decode_all(head);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0], DecodeError::invalid("picture before sequence"));
  ASSERT_EQ(run.frames.size(), 1u);
  EXPECT_EQ(run.frames[0]->y[0], 129);
}

TEST(Decoder, UnsupportedPictureTypes) {
  for (int type : {0, 4, 7}) {
    BitWriter bw;
    sequence_header(bw, 32, 16);
    picture_header(bw, type);
    intra_slice(bw, 0, 2);
    bw.start_code(0xB7);
    Decoded run = decode_all(bw.bytes());
    ASSERT_EQ(run.errors.size(), 1u) << type;
    EXPECT_EQ(run.errors[0], DecodeError::unsupported("picture type"));
    EXPECT_TRUE(run.frames.empty());
  }
}

TEST(Decoder, LargePictureCodedWithWholeMacroblocksAndCroppedForDisplay) {
  Decoded run = decode_all(read_file(fixture("mpeg2_1080.m2v")));
  ASSERT_FALSE(run.frames.empty());
  const Frame& f = *run.frames[0];
  EXPECT_EQ(f.width, 1920u);
  EXPECT_EQ(f.height, 1088u);
  EXPECT_EQ(f.display_width, 1920u);
  EXPECT_EQ(f.display_height, 1080u);
  // The conversion shows the 1080 displayed rows, not 1088 squeezed.
  std::vector<uint8_t> rgba(size_t(1920) * 1080 * 4);
  EXPECT_TRUE(frame_to_rgba_bt601_limited(f, rgba));
  std::vector<uint8_t> small(rgba.size() - 4);
  EXPECT_FALSE(frame_to_rgba_bt601_limited(f, small));
}

TEST(Decoder, FinalSliceDecodedAtEndOfInput) {
  // Without a sequence end code the last slice has no start code after it.
  auto data = read_file(fixture("mpeg1_es.m1v"));
  size_t last = 0;
  for (size_t i = 0; i + 3 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) last = i;
  if (data[last + 3] == 0xB7) data.resize(last);
  for (size_t i = 0; i + 3 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) last = i;
  ASSERT_TRUE(data[last + 3] >= 0x01 && data[last + 3] <= 0xAF);
  Decoded run = decode_all(data);
  EXPECT_TRUE(run.errors.empty());
  EXPECT_EQ(hashes(run.frames), ref_hashes("mpeg1_es"));
}

TEST(Decoder, PicturesWithoutTimeStampsFollowTheFrameRate) {
  Decoded run = decode_all(read_file(fixture("mpeg2_bframes.m2v")));
  ASSERT_EQ(run.frames.size(), 12u);
  for (size_t i = 0; i < run.frames.size(); ++i) {
    ASSERT_TRUE(run.frames[i]->pts.has_value());
    EXPECT_EQ(*run.frames[i]->pts, int64_t(i) * 3600) << i;  // 25 frames per second
  }
}

TEST(Decoder, TimeStampBelongsToThePictureStartingInItsChunk) {
  // Three pictures; the chunk with pts 9000 starts just after the second
  // picture's start code, so it belongs to the third picture.
  BitWriter bw;
  sequence_header(bw, 16, 16);
  std::vector<size_t> picture_at;
  for (int i = 0; i < 3; ++i) {
    picture_at.push_back(bw.bytes().size());
    picture_header(bw, 1, i);
    intra_slice(bw, 0, 1, i == 0 ? 1 : 0);
  }
  bw.start_code(0xB7);
  auto data = bw.bytes();
  size_t cut = picture_at[1] + 2;
  Decoder dec;
  Frames out;
  auto take = [&](Expected<Frames, DecodeError> r) {
    ASSERT_TRUE(r.ok());
    out.insert(out.end(), r->begin(), r->end());
  };
  take(dec.decode_shared(std::span(data).first(cut), 1000));
  take(dec.decode_shared(std::span(data).subspan(cut), 9000));
  take(dec.flush_shared());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]->pts, 1000);
  EXPECT_EQ(out[1]->pts, 1000 + 3600);  // none of its own: one frame later
  EXPECT_EQ(out[2]->pts, 9000);
}

TEST(Decoder, TimeStampOfAPictureLedByHeadersBelongsToTheChunkTheyStartIn) {
  // The third picture is led by a sequence and a group header that begin in
  // the first chunk; its picture start code is in the second, whose time
  // stamp is the fourth picture's (as muxers write it: a time stamp goes with
  // the packet in which a picture's coded data, headers first, begins).
  BitWriter bw;
  sequence_header(bw, 16, 16);
  size_t lead = 0, fourth = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == 2) {
      lead = bw.bytes().size();
      sequence_header(bw, 16, 16);
      bw.start_code(0xB8);  // group of pictures: time code, closed
      bw.put(0x1000, 25);
      bw.put(0x40, 7);
    }
    if (i == 3) fourth = bw.bytes().size();
    picture_header(bw, 1, i);
    intra_slice(bw, 0, 1, i == 0 ? 1 : 0);
  }
  bw.start_code(0xB7);
  auto data = bw.bytes();
  Decoder dec;
  Frames out;
  auto take = [&](Expected<Frames, DecodeError> r) {
    ASSERT_TRUE(r.ok());
    out.insert(out.end(), r->begin(), r->end());
  };
  take(dec.decode_shared(std::span(data).first(lead + 2), 1000));
  take(dec.decode_shared(std::span(data).subspan(lead + 2, fourth + 2 - lead - 2), 9000));
  take(dec.decode_shared(std::span(data).subspan(fourth + 2)));
  take(dec.flush_shared());
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0]->pts, 1000);
  EXPECT_EQ(out[1]->pts, 1000 + 3600);
  EXPECT_EQ(out[2]->pts, 1000 + 7200);
  EXPECT_EQ(out[3]->pts, 9000);
}

// A bottom-field P picture of `rows` slices in which every macroblock is a
// zero vector from the top field, nothing coded.
void bottom_p_field_from_top(BitWriter& bw, int rows, int mbw) {
  picture_header(bw, 2, 0);
  picture_coding_extension(bw, 2, false);
  for (int row = 0; row < rows; ++row) {
    bw.start_code(uint8_t(row + 1));
    bw.put(1, 5);
    bw.put(0, 1);
    for (int i = 0; i < mbw; ++i) {
      bw.code("1");    // address increment
      bw.code("001");  // motion compensated, not coded
      bw.code("01");   // field prediction
      bw.code("0");    // from the top field
      bw.code("1");    // horizontal 0
      bw.code("1");    // vertical 0
    }
  }
}

TEST(Decoder, FieldPicturesMakeOneFrameAndTheSecondPredictsFromTheFirst) {
  // Top field: intra, luma 129. Bottom field: P, every macroblock a zero
  // vector from the top field of the same frame.
  BitWriter bw;
  const int mbw = 2, field_rows = 1;  // 32x32 frame, 16 lines per field
  sequence_header(bw, 32, 32);
  sequence_extension(bw, false);
  picture_header(bw, 1, 0);
  picture_coding_extension(bw, 1, false);
  for (int row = 0; row < field_rows; ++row) intra_slice(bw, row, mbw, 1);
  bottom_p_field_from_top(bw, field_rows, mbw);
  bw.start_code(0xB7);
  Decoded run = decode_all(bw.bytes());
  EXPECT_TRUE(run.errors.empty()) << run.errors[0].message();
  ASSERT_EQ(run.frames.size(), 1u);
  const Frame& f = *run.frames[0];
  ASSERT_EQ(f.height, 32u);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(f.y[y * f.y_stride + x], 129) << x << "," << y;
}

TEST(Decoder, FieldPicturesInterleaveTheirLines) {
  BitWriter bw;
  sequence_header(bw, 16, 32);
  sequence_extension(bw, false);
  picture_header(bw, 1, 0);
  picture_coding_extension(bw, 2, false);  // bottom field first
  intra_slice(bw, 0, 1, -1);
  picture_header(bw, 1, 0);
  picture_coding_extension(bw, 1, false);
  intra_slice(bw, 0, 1, 1);
  bw.start_code(0xB7);
  Decoded run = decode_all(bw.bytes());
  ASSERT_EQ(run.frames.size(), 1u);
  const Frame& f = *run.frames[0];
  for (uint32_t y = 0; y < 32; ++y) EXPECT_EQ(f.y[y * f.y_stride + 5], y % 2 ? 127 : 129) << y;
}

// Pictures come from recycled storage that is not cleared up front: whatever
// no slice wrote must still read as a new picture (luma 0, chroma 128), also
// where a second field predicts from an unwritten part of the first.
TEST(Decoder, UnwrittenAreasOfRecycledPicturesReadAsNew) {
  const int mbw = 2;  // 32x64: two macroblock rows per field
  auto full_frame = [&](BitWriter& bw) {
    picture_header(bw, 1, 0);
    picture_coding_extension(bw, 3, true);
    for (int row = 0; row < 4; ++row) intra_slice(bw, row, mbw, 1);
  };
  struct Case {
    const char* name;
    void (*write)(BitWriter&);
    int (*luma)(int y);  // expected luma of line y
  };
  const Case cases[] = {
      {"frame with its lower half missing",
       [](BitWriter& bw) {
         picture_header(bw, 1, 0);
         picture_coding_extension(bw, 3, true);
         for (int row = 0; row < 2; ++row) intra_slice(bw, row, mbw, 1);
       },
       [](int y) { return y < 32 ? 129 : 0; }},
      {"top field alone",
       [](BitWriter& bw) {
         picture_header(bw, 1, 0);
         picture_coding_extension(bw, 1, false);
         for (int row = 0; row < 2; ++row) intra_slice(bw, row, mbw, 1);
       },
       [](int y) { return y % 2 ? 0 : 129; }},
      {"second field predicting from a half-written first",
       [](BitWriter& bw) {
         picture_header(bw, 1, 0);
         picture_coding_extension(bw, 1, false);
         intra_slice(bw, 0, mbw, 1);
         bottom_p_field_from_top(bw, 2, mbw);
       },
       [](int y) { return y < 32 ? 129 : 0; }},
  };
  for (const Case& c : cases) {
    Decoder dec;
    std::vector<std::vector<uint8_t>> units;
    {
      BitWriter bw;
      sequence_header(bw, 32, 64);
      sequence_extension(bw, false);
      full_frame(bw);
      units.push_back(bw.bytes());
    }
    for (int i = 0; i < 5; ++i) {
      BitWriter bw;
      full_frame(bw);
      units.push_back(bw.bytes());
    }
    BitWriter last;
    c.write(last);
    last.start_code(0xB7);
    units.push_back(last.bytes());
    std::vector<FramePtr> kept;
    int shown = 0;
    auto take = [&](Frames frames) {
      for (auto& f : frames) {
        if (++shown <= 6) {
          // Whatever a caller's picture held comes back to the decoder.
          Frame& w = const_cast<Frame&>(*f);
          std::fill(w.y.begin(), w.y.end(), uint8_t(7));
          std::fill(w.cb.begin(), w.cb.end(), uint8_t(9));
          std::fill(w.cr.begin(), w.cr.end(), uint8_t(9));
        } else {
          kept.push_back(f);
        }
      }
    };
    for (const auto& u : units) {
      auto r = dec.decode_shared(u);
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      take(std::move(*r));
    }
    auto r = dec.flush_shared();
    ASSERT_TRUE(r.ok()) << c.name;
    take(std::move(*r));
    ASSERT_EQ(kept.size(), 1u) << c.name;
    const Frame& f = *kept[0];
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(f.y[y * f.y_stride + x], c.luma(int(y))) << c.name << " " << x << "," << y;
    for (uint8_t v : f.cb) ASSERT_EQ(v, 128) << c.name;
    for (uint8_t v : f.cr) ASSERT_EQ(v, 128) << c.name;
  }
}

TEST(Decoder, OversizedPicturesAreRefusedBeforeAllocation) {
  BitWriter bw;
  sequence_header(bw, 4000, 4000);
  sequence_extension(bw, true, 1, 3, 3);  // 16288 x 16288
  picture_header(bw, 1);
  intra_slice(bw, 0, 1);
  Decoded run = decode_all(bw.bytes());
  ASSERT_FALSE(run.errors.empty());
  EXPECT_EQ(run.errors[0], DecodeError::unsupported("picture size"));
  EXPECT_TRUE(run.frames.empty());
}

TEST(Decoder, OverlongUnitIsDroppedNotBuffered) {
  std::vector<uint8_t> data = {0, 0, 1, 0xB2};  // user data, then no start code for 17 MiB
  data.resize(data.size() + Decoder::kMaxUnitSize + (1 << 20), 0xFF);
  auto good = grey_picture_stream(16, 16, 1);
  data.insert(data.end(), good.begin(), good.end());
  Decoded run = decode_all(data, 1 << 20);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0], DecodeError::invalid("unit too large"));
  ASSERT_EQ(run.frames.size(), 1u);
  EXPECT_EQ(run.frames[0]->y[0], 129);
}

// The matrix a picture is shown with is the one its sequence's display
// extension states: BT.709 for 1 and 7 (SMPTE 240M, nearly the same), BT.601
// for every other code, for none, for an extension cut short and in MPEG-1.
// A later sequence header without the extension goes back to BT.601.
TEST(Decoder, SequenceDisplayExtensionStatesTheMatrix) {
  struct Case {
    const char* name;
    bool mpeg2;
    bool extension;
    std::optional<uint8_t> matrix;
    codec::ColourMatrix expected;
  };
  using enum codec::ColourMatrix;
  const Case cases[] = {
      {"no extension", true, false, std::nullopt, Bt601},
      {"no colour description", true, true, std::nullopt, Bt601},
      {"bt709", true, true, 1, Bt709},
      {"smpte240m", true, true, 7, Bt709},
      {"unspecified", true, true, 2, Bt601},
      {"fcc", true, true, 4, Bt601},
      {"bt470bg", true, true, 5, Bt601},
      {"smpte170m", true, true, 6, Bt601},
      {"bt2020", true, true, 9, Bt601},
      {"mpeg1", false, true, 1, Bt601},
  };
  for (const Case& c : cases) {
    BitWriter bw;
    sequence_header(bw, 16, 16);
    if (c.mpeg2) sequence_extension(bw, true);
    if (c.extension) sequence_display_extension(bw, c.matrix, 16, 16);
    picture_header(bw, 1);
    if (c.mpeg2) picture_coding_extension(bw, 3, true);
    intra_slice(bw, 0, 1);
    // The next sequence states nothing.
    sequence_header(bw, 16, 16);
    sequence_extension(bw, true);
    picture_header(bw, 1);
    picture_coding_extension(bw, 3, true);
    intra_slice(bw, 0, 1);
    bw.start_code(0xB7);
    Decoded run = decode_all(bw.bytes());
    EXPECT_TRUE(run.errors.empty()) << c.name << ": " << run.errors[0].message();
    ASSERT_EQ(run.frames.size(), 2u) << c.name;
    EXPECT_EQ(run.frames[0]->matrix, c.expected) << c.name;
    EXPECT_EQ(run.frames[1]->matrix, Bt601) << c.name;
  }
  // Cut short after the colour description flag: states nothing.
  BitWriter bw;
  sequence_header(bw, 16, 16);
  sequence_extension(bw, true);
  bw.start_code(0xB5);
  bw.put(2, 4);
  bw.put(5, 3);
  bw.put(1, 1);
  bw.put(1, 8);
  picture_header(bw, 1);
  picture_coding_extension(bw, 3, true);
  intra_slice(bw, 0, 1);
  bw.start_code(0xB7);
  Decoded run = decode_all(bw.bytes());
  ASSERT_EQ(run.frames.size(), 1u);
  EXPECT_EQ(run.frames[0]->matrix, Bt601);
}

TEST(Decoder, SequenceSizeChangeStartsAfresh) {
  auto a = read_file(fixture("mpeg2_200x120.m2v"));
  auto b = read_file(fixture("mpeg2_bframes.m2v"));
  auto c = read_file(fixture("mpeg2_422.m2v"));
  std::vector<uint8_t> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  Decoded run = decode_all(all);
  EXPECT_TRUE(run.errors.empty());
  auto ref = ref_hashes("mpeg2_200x120");
  for (auto stem : {"mpeg2_bframes", "mpeg2_422"}) {
    auto r = ref_hashes(stem);
    ref.insert(ref.end(), r.begin(), r.end());
  }
  EXPECT_EQ(hashes(run.frames), ref);
}

TEST(Decoder, DamagedPictureIsDroppedAndDecodingGoesOn) {
  auto data = read_file(fixture("mpeg2_bframes.m2v"));
  auto ref = ref_hashes("mpeg2_bframes");
  // Garbage over the middle of the second coded picture (the first P).
  size_t pictures = 0, at = 0;
  for (size_t i = 0; i + 4 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0 && ++pictures == 2) {
      at = i;
      break;
    }
  }
  ASSERT_NE(at, 0u);
  for (size_t i = at + 300; i < at + 340; ++i) data[i] = 0xFF;
  Decoded run = decode_all(data);
  EXPECT_FALSE(run.errors.empty());
  ASSERT_GE(run.frames.size(), 8u);
  EXPECT_LT(run.frames.size(), ref.size());
  auto got = hashes(run.frames);
  EXPECT_EQ(got.front(), ref.front());  // decoded before the damage
  // The pictures of the next group (I then its B and P pictures) are whole again.
  EXPECT_EQ(std::vector<std::string>(got.end() - 5, got.end()),
            std::vector<std::string>(ref.end() - 5, ref.end()));
}

TEST(Decoder, SliceErrorsDamageOnlyTheirPicture) {
  struct Case {
    const char* name;
    int type;
    void (*slice)(BitWriter&);
    const char* error;
  };
  const Case cases[] = {
      {"quantiser 0", 1, [](BitWriter& w) { intra_slice(w, 0, 2, 0, 0); }, "qscale==0"},
      {"row beyond picture", 1, [](BitWriter& w) { intra_slice(w, 3, 2); }, "slice mb_y overflow"},
      {"skip in I picture", 1,
       [](BitWriter& w) {
         intra_slice(w, 0, 1);
         w.code("011");  // increment 2: one macroblock skipped
         intra_macroblock(w);
       },
       "skipped MB in I-picture"},
      {"skip after intra in B picture", 3,
       [](BitWriter& w) {
         w.start_code(1);
         w.put(1, 5);
         w.put(0, 1);
         w.code("1");
         intra_macroblock(w, 0, "00011");
         w.code("011");
         intra_macroblock(w, 0, "00011");
       },
       "skip with prev intra"},
  };
  for (const auto& c : cases) {
    BitWriter bw;
    sequence_header(bw, 32, 16);
    picture_header(bw, c.type);
    c.slice(bw);
    // A good picture follows.
    picture_header(bw, 1);
    intra_slice(bw, 0, 2, 1);
    bw.start_code(0xB7);
    Decoded run = decode_all(bw.bytes());
    ASSERT_EQ(run.errors.size(), 1u) << c.name;
    EXPECT_EQ(run.errors[0], DecodeError::invalid(c.error)) << c.name;
    ASSERT_EQ(run.frames.size(), 1u) << c.name;
    EXPECT_EQ(run.frames[0]->y[0], 129) << c.name;
  }
  // The pipeline names where a slice failed.
  BitWriter bw;
  sequence_header(bw, 32, 32);
  picture_header(bw, 1);
  intra_slice(bw, 0, 2);
  intra_slice(bw, 1, 2, 0, 0);
  bw.start_code(0xB7);
  MpegAvPipeline pipeline;
  ASSERT_TRUE(pipeline.push(bw.bytes()).ok());
  ASSERT_TRUE(pipeline.finish().ok());
  EXPECT_EQ(pipeline.video_warning_text(), "Video slice decode error (row=1 pict_type=1): invalid data: qscale==0");
  // Also when the failing slice is the stream's last unit, met only at its end.
  BitWriter last;
  sequence_header(last, 32, 32);
  picture_header(last, 1);
  intra_slice(last, 0, 2);
  intra_slice(last, 1, 2, 0, 0);
  MpegAvPipeline at_end;
  ASSERT_TRUE(at_end.push(last.bytes()).ok());
  ASSERT_TRUE(at_end.finish().ok());
  EXPECT_TRUE(at_end.take_video_warning().has_value());
  EXPECT_EQ(at_end.video_warning_text(), "Video slice decode error (row=1 pict_type=1): invalid data: qscale==0");
}

TEST(Pipeline, GivesUpOnlyAfterRepeatedFailures) {
  // Pictures before any sequence header, over and over.
  BitWriter bw;
  for (int i = 0; i < MpegAvPipeline::kMaxVideoFailures - 1; ++i) picture_header(bw, 1);
  auto grey = grey_picture_stream(16, 16, 0);
  auto data = bw.bytes();
  data.insert(data.end(), grey.begin(), grey.end());
  MpegAvPipeline ok_pipeline;
  auto r = ok_pipeline.push(data);
  ASSERT_TRUE(r.ok());
  auto f = ok_pipeline.finish();
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(r->size() + f->size(), 1u);
  EXPECT_TRUE(ok_pipeline.take_video_warning().has_value());
  EXPECT_EQ(ok_pipeline.video_warning_text(), "Video decode error: invalid data: picture before sequence");

  BitWriter many;
  for (int i = 0; i < MpegAvPipeline::kMaxVideoFailures + 1; ++i) picture_header(many, 1);
  MpegAvPipeline failing;
  auto e = failing.push(many.bytes());
  if (e.ok()) e = failing.finish();  // a short stream is read at the end
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().kind, AvError::Kind::Video);
  EXPECT_EQ(e.error().message(), "video decode error: invalid data: picture before sequence");
}

}  // namespace
}  // namespace zantho::mpeg2::test
