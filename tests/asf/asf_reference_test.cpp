// The ASF demuxer's media objects against ffprobe's packet lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "test_paths.hpp"
#include "asf/asf_file.hpp"

namespace zantho::asf {
namespace {

namespace fs = std::filesystem;

// One media object as compared with ffprobe: signed time, byte count and key flag, equal only when
// all three are.
struct Obj {
  int64_t pts;
  size_t size;
  bool key;
  bool operator==(const Obj&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Obj& o) {
  return os << "{pts " << o.pts << ", size " << o.size << (o.key ? ", key}" : "}");
}

// ffprobe csv lines: stream_index,pts,dts,size,flags (pts is N/A where the
// demuxer leaves reordering to the decoder; the object time is then the dts)
std::map<int, std::vector<Obj>> read_reference(const fs::path& p) {
  // Keyed by stream index; a file that fails to open yields no lines and so an empty map.
  std::map<int, std::vector<Obj>> out;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string idx, pts, dts, size, flags;
    std::getline(ss, idx, ',');
    std::getline(ss, pts, ',');
    std::getline(ss, dts, ',');
    if (pts == "N/A") pts = dts;
    std::getline(ss, size, ',');
    std::getline(ss, flags, ',');
    // A key flag is a leading K; a non-numeric field makes stoi, stoll or stoul throw, which fails
    // the test.
    out[std::stoi(idx)].push_back(Obj{std::stoll(pts), std::stoul(size), !flags.empty() && flags[0] == 'K'});
  }
  return out;
}

void compare(const fs::path& file, const fs::path& ref_path) {
  SCOPED_TRACE(file.filename().string());
  auto ref = read_reference(ref_path);
  ASSERT_FALSE(ref.empty());
  auto src = FileSource::open(file.string());
  ASSERT_TRUE(src.ok());
  auto asf = AsfFile::open(**src);
  ASSERT_TRUE(asf.ok()) << asf.error().to_string();
  std::map<int, std::vector<Obj>> got;
  // Reads packets until the end of the stream; any other error stops the test at the assertion.
  for (;;) {
    auto packet = asf->read_packet(**src);
    if (!packet) {
      ASSERT_EQ(packet.error().kind, DecoderError::Kind::EndOfStream) << packet.error().to_string();
      break;
    }
    for (const auto& p : packet.value()) {
      // A stream's index is its position in stream_order; a stream not listed there collects under
      // -1.
      int index = -1;
      for (size_t i = 0; i < asf->stream_order.size(); ++i)
        if (asf->stream_order[i] == p.stream_number) index = int(i);
      got[index].push_back(Obj{p.signed_pts, p.data.size(), p.key});
    }
  }
  // Only streams named in the reference are checked; the size check first makes a count mismatch
  // plain before the element comparison.
  for (const auto& [index, objects] : ref) {
    SCOPED_TRACE("stream index " + std::to_string(index));
    EXPECT_EQ(got[index].size(), objects.size());
    EXPECT_EQ(got[index], objects);
  }
}

// Each clip must have a .packets file among the references, since a missing one reads as empty and
// fails.
TEST(AsfReference, ObjectsEqualFfprobePacketsForCommittedClips) {
  for (const auto& e : fs::directory_iterator(test::clips()))
    compare(e.path(), test::packets() / (e.path().filename().string() + ".packets"));
}

TEST(AsfReference, ObjectsEqualFfprobePacketsForSharedVectors) {
  if (!fs::exists(test::shared_vectors())) GTEST_SKIP() << "shared test vectors absent";
  size_t files = 0;
  for (const auto& dir : fs::directory_iterator(test::shared_vectors())) {
    if (!dir.is_directory()) continue;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const auto ext = e.path().extension().string();
      if (ext != ".wmv" && ext != ".wma") continue;
      fs::path ref = test::packets() / ("shared_" + e.path().filename().string() + ".packets");
      // Vectors with no reference list are passed over and not counted.
      if (!fs::exists(ref)) continue;
      compare(e.path(), ref);
      ++files;
    }
  }
  // At least seven vectors must have been compared, so an emptied directory cannot pass silently.
  EXPECT_GE(files, 7u);
}

}  // namespace
}  // namespace zantho::asf
