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
};

void decode_into(PictureDecoder& dec, std::span<const uint8_t> data, Decoded& out) {
  auto r = dec.decode(data, 0);
  if (!r) {
    if (out.error.empty()) out.error = "picture " + std::to_string(out.md5s.size()) + ": " + r.error().to_string();
    return;
  }
  if (r.value()) out.md5s.push_back(md5_of(*r.value()));
}

// Test container: STRUCT_C (its length first), STRUCT_A (height, width), STRUCT_B,
// then records of size (with the key flag) and time.
Decoded decode_rcv(const std::vector<uint8_t>& f) {
  Decoded out;
  const uint32_t c_len = le32(&f[4]);
  auto seq = SequenceHeader::parse(std::span<const uint8_t>(f).subspan(8, c_len));
  if (!seq) return {{}, seq.error().to_string()};
  size_t pos = 8 + c_len;
  const uint32_t height = le32(&f[pos]), width = le32(&f[pos + 4]);
  pos += 8;
  pos += 4 + le32(&f[pos]);
  auto dec = PictureDecoder::create(*seq, width, height);
  if (!dec) return {{}, dec.error().to_string()};
  while (pos + 8 <= f.size()) {
    const uint32_t size = le32(&f[pos]) & 0x00ffffffu;
    pos += 8;
    decode_into(**dec, std::span<const uint8_t>(f).subspan(pos, size), out);
    pos += size;
  }
  if (auto last = (*dec)->flush()) out.md5s.push_back(md5_of(*last));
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
    return {{}, "no sequence header and entry point at the start"};
  auto seq = SequenceHeader::parse_wvc1(all.first(units[1].end));
  if (!seq) return {{}, seq.error().to_string()};
  auto dec = PictureDecoder::create(*seq, seq->coded_width, seq->coded_height);
  if (!dec) return {{}, dec.error().to_string()};
  for (size_t i = 2; i < units.size(); ++i) {
    const auto payload = vc1_unescape_buffer(all.subspan(units[i].start, units[i].end - units[i].start));
    if (units[i].type == 0x0E) {
      auto st = (*dec)->sequence().apply_wvc1_entry_point(payload);
      if (!st && out.error.empty()) out.error = st.error().to_string();
    } else if (units[i].type == 0x0D) {
      decode_into(**dec, payload, out);
    }
  }
  if (auto last = (*dec)->flush()) out.md5s.push_back(md5_of(*last));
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
    const Decoded got = e.path().extension() == ".rcv" ? decode_rcv(file) : decode_elementary(file);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.md5s, ref);
    ++streams;
  }
  EXPECT_GT(streams, 0u);
}

}  // namespace
}  // namespace zantho::wmv::vc1
