// VC-1 streams written by the test syntax writer (fixtures/vc1_syntax_writer.py:
// B, BI and skipped pictures, every vector mode with intensity compensation,
// four vectors with intra blocks, vector escapes, DQUANT, the variable-size
// transform, overlap, loop filter, range reduction, odd sizes) against
// ffmpeg's per-frame MD5s. Simple/Main streams come in the VC-1 test
// container, Advanced ones as elementary streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bit_writer.hpp"
#include "framemd5.hpp"
#include "md5.hpp"
#include "test_paths.hpp"
#include "wmv/vc1_decoder.hpp"

namespace zantho::wmv::vc1 {
namespace {

namespace fs = std::filesystem;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string md5_of(const YuvFrame& f) {
  std::vector<uint8_t> planar(f.y);
  planar.insert(planar.end(), f.u.begin(), f.u.end());
  planar.insert(planar.end(), f.v.begin(), f.v.end());
  return zantho::tool::Md5::hex(planar);
}

// Decodes every picture and the one held back at the end; the first error stops.
struct Decoded {
  std::vector<std::string> md5s;
  std::string error;
  size_t pictures = 0;
  std::vector<codec::ColourMatrix> matrices;  // of each picture handed out
};

Decoded failed(std::string why) {
  Decoded out;
  out.error = std::move(why);
  return out;
}

void take(const YuvFrame& f, Decoded& out) {
  out.md5s.push_back(md5_of(f));
  out.matrices.push_back(f.matrix);
}

void decode_into(PictureDecoder& dec, std::span<const uint8_t> data, Decoded& out) {
  auto r = dec.decode(data, 0);
  const size_t index = out.pictures++;
  if (!r) {
    if (out.error.empty()) out.error = "picture " + std::to_string(index) + ": " + r.error().to_string();
    return;
  }
  if (r.value()) take(*r.value(), out);
}

// Test container: STRUCT_C (its length first), STRUCT_A (height, width), STRUCT_B,
// then records of size (with the key flag) and time.
struct RcvFile {
  std::vector<uint8_t> struct_c;
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> pictures;
};

RcvFile read_rcv(const std::vector<uint8_t>& f) {
  RcvFile r;
  const uint32_t c_len = le32(&f[4]);
  r.struct_c.assign(f.begin() + 8, f.begin() + 8 + c_len);
  size_t pos = 8 + c_len;
  r.height = le32(&f[pos]);
  r.width = le32(&f[pos + 4]);
  pos += 8;
  pos += 4 + le32(&f[pos]);
  while (pos + 8 <= f.size()) {
    const uint32_t size = le32(&f[pos]) & 0x00ffffffu;
    pos += 8;
    r.pictures.emplace_back(f.begin() + ptrdiff_t(pos), f.begin() + ptrdiff_t(pos + size));
    pos += size;
  }
  return r;
}

Decoded decode_rcv(const RcvFile& rcv) {
  Decoded out;
  auto seq = SequenceHeader::parse(rcv.struct_c);
  if (!seq) return failed(seq.error().to_string());
  auto dec = PictureDecoder::create(*seq, rcv.width, rcv.height);
  if (!dec) return failed(dec.error().to_string());
  for (const auto& p : rcv.pictures) decode_into(**dec, p, out);
  if (auto last = (*dec)->flush()) take(*last, out);
  return out;
}

// Elementary stream: a sequence header, entry points and frames behind start codes.
Decoded decode_elementary(const std::vector<uint8_t>& f) {
  Decoded out;
  const std::span<const uint8_t> all(f);
  struct Unit {
    uint8_t type;
    size_t start, end;  // payload, after the start code
  };
  std::vector<Unit> units;
  for (auto at = find_vc1_marker(all, 0); at;) {
    auto next = find_vc1_marker(all, *at + 3);
    units.push_back({f[*at + 3], *at + 4, next ? *next : f.size()});
    at = next;
  }
  if (units.size() < 2 || units[0].type != 0x0F || units[1].type != 0x0E)
    return failed("no sequence header and entry point at the start");
  auto seq = SequenceHeader::parse_wvc1(all.first(units[1].end));
  if (!seq) return failed(seq.error().to_string());
  auto dec = PictureDecoder::create(*seq, seq->coded_width, seq->coded_height);
  if (!dec) return failed(dec.error().to_string());
  for (size_t i = 2; i < units.size(); ++i) {
    const auto payload = vc1_unescape_buffer(all.subspan(units[i].start, units[i].end - units[i].start));
    if (units[i].type == 0x0E) {
      auto st = (*dec)->sequence().apply_wvc1_entry_point(payload);
      if (!st && out.error.empty()) out.error = st.error().to_string();
    } else if (units[i].type == 0x0D) {
      decode_into(**dec, payload, out);
    }
  }
  if (auto last = (*dec)->flush()) take(*last, out);
  return out;
}

TEST(Vc1SyntaxWriter, WrittenStreamsMatchFfmpegFrameByFrame) {
  size_t streams = 0;
  for (const auto& e : fs::directory_iterator(test::fixtures() / "vc1syntax")) {
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    const auto ref = zantho::tool::read_framemd5_hashes((test::fixtures() / "refs" / (name + ".framemd5")).string());
    ASSERT_FALSE(ref.empty());
    const auto file = test::read_file(e.path());
    ASSERT_GE(file.size(), 8u);
    const Decoded got = e.path().extension() == ".rcv" ? decode_rcv(read_rcv(file)) : decode_elementary(file);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.md5s, ref);
    ++streams;
  }
  EXPECT_GT(streams, 0u);
}

// A display extension that states BT.709 in place of the stream's own
// sequence header: every picture, B pictures and the one held back to the
// end included, says BT.709 and is otherwise the same.
TEST(Vc1SyntaxWriter, StatedMatrixReachesEveryPicture) {
  const std::string name = "adv_b_bi_skip.vc1";
  const auto ref = zantho::tool::read_framemd5_hashes((test::fixtures() / "refs" / (name + ".framemd5")).string());
  ASSERT_FALSE(ref.empty());
  const auto file = test::read_file(test::fixtures() / "vc1syntax" / name);
  const auto plain = decode_elementary(file);
  EXPECT_EQ(plain.md5s, ref);
  EXPECT_EQ(plain.matrices, std::vector<codec::ColourMatrix>(ref.size(), codec::ColourMatrix::Bt601));

  const auto second = find_vc1_marker(file, 3);
  ASSERT_TRUE(second);
  ASSERT_EQ(file[3], 0x0F);
  auto seq = SequenceHeader::parse_wvc1(file);
  ASSERT_TRUE(seq);
  std::vector<uint8_t> stated = {0, 0, 1, 0x0F};
  const auto header = test::wvc1_sequence_header(seq->coded_width, seq->coded_height, true, 1);
  stated.insert(stated.end(), header.begin(), header.end());
  stated.insert(stated.end(), file.begin() + ptrdiff_t(*second), file.end());
  const auto got = decode_elementary(stated);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.md5s, ref);
  EXPECT_EQ(got.matrices, std::vector<codec::ColourMatrix>(ref.size(), codec::ColourMatrix::Bt709));
}

// A picture cut short fails alone: the pictures up to the next key picture are
// skipped without an error of their own, and decoding resumes there exactly.
TEST(Vc1SyntaxWriter, DamagedPictureResumesAtTheNextKeyPicture) {
  const std::string name = "main_overlap_loop.rcv";  // I P P I P P
  const auto ref = zantho::tool::read_framemd5_hashes((test::fixtures() / "refs" / (name + ".framemd5")).string());
  ASSERT_EQ(ref.size(), 6u);
  RcvFile rcv = read_rcv(test::read_file(test::fixtures() / "vc1syntax" / name));
  ASSERT_EQ(rcv.pictures.size(), 6u);
  ASSERT_GT(rcv.pictures[1].size(), 12u);
  rcv.pictures[1].resize(rcv.pictures[1].size() / 3);
  const Decoded got = decode_rcv(rcv);
  EXPECT_NE(got.error.find("picture 1"), std::string::npos) << got.error;
  // The anchor held back before the damage still shows, then the second I and its P pictures.
  EXPECT_EQ(got.md5s, (std::vector<std::string>{ref[0], ref[3], ref[4], ref[5]}));
}

}  // namespace
}  // namespace zantho::wmv::vc1
