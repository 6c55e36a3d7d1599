// A WMV2 I picture decodes the same whatever came before it: each group of
// pictures of a loop-filtered stream, decoded by a fresh decoder from its own
// I picture on, gives the pictures the decode from the start of the stream
// gave. (A cut file, or a seek to a key picture, must show what playing
// through shows.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "coded_clip.hpp"
#include "test_paths.hpp"
#include "wmv/wmv2_decoder.hpp"

namespace zantho::wmv {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWmv2 = 0x32564D57;

// What each picture in [from, to) gave a decoder that starts at `from`: the
// picture's MD5, or why it gave none.
std::vector<std::string> decode_pictures(const test::CodedClip& clip, size_t from, size_t to) {
  std::vector<std::string> out;
  auto dec = Wmv2Decoder::create(clip.width, clip.height, clip.extradata);
  if (!dec) return {dec.error().to_string()};
  for (size_t i = from; i < to; ++i) {
    auto r = dec->decode_frame_owned(clip.pictures[i], clip.keys[i], 0);
    if (!r) out.push_back(r.error().to_string());
    else if (!r.value()) out.push_back("no picture");
    else out.push_back((dec->last_was_repeat() ? "repeat " : "") + test::md5_of(*r.value()));
  }
  return out;
}

bool loop_filtered(const test::CodedClip& clip) {
  auto dec = Wmv2Decoder::create(clip.width, clip.height, clip.extradata);
  return dec && dec->macroblocks().loop_filter_flag;
}

// Returns the number of groups after the first, the ones that have pictures
// before them.
size_t check_groups(const test::CodedClip& clip) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < clip.keys.size(); ++i)
    if (clip.keys[i]) starts.push_back(i);
  const std::vector<std::string> whole = decode_pictures(clip, 0, clip.pictures.size());
  EXPECT_EQ(whole.size(), clip.pictures.size());
  if (whole.size() != clip.pictures.size()) return 0;
  for (size_t g = 0; g < starts.size(); ++g) {
    const size_t from = starts[g], to = g + 1 < starts.size() ? starts[g + 1] : clip.pictures.size();
    SCOPED_TRACE("group from picture " + std::to_string(from));
    EXPECT_EQ(decode_pictures(clip, from, to),
              std::vector<std::string>(whole.begin() + std::ptrdiff_t(from), whole.begin() + std::ptrdiff_t(to)));
  }
  return starts.empty() || starts.front() != 0 ? starts.size() : starts.size() - 1;
}

TEST(Wmv2GroupDecode, EveryGroupOfALoopFilteredStreamDecodesAsFromTheStart) {
  std::vector<test::CodedClip> clips;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(test::fixtures() / "syntax")) {
    if (e.path().extension() != ".avi") continue;
    names.push_back(e.path().filename().string());
    clips.push_back(test::read_avi_clip(e.path()));
  }
  // ffmpeg-made clips, and real-encoder files when the shared vectors are here.
  std::vector<fs::path> asf_files;
  for (const char* dir : {"sweep", "clips"})
    for (const auto& e : fs::directory_iterator(test::fixtures() / dir)) asf_files.push_back(e.path());
  if (fs::exists(test::shared_vectors()))
    for (const auto& e : fs::recursive_directory_iterator(test::shared_vectors()))
      if (e.path().extension() == ".wmv") asf_files.push_back(e.path());
  for (const fs::path& file : asf_files) {
    std::string error;
    test::CodedClip clip = test::read_asf_clip(file, error);
    EXPECT_EQ(error, "") << file;
    names.push_back(file.filename().string());
    clips.push_back(std::move(clip));
  }

  size_t later_groups = 0, streams = 0;
  for (size_t c = 0; c < clips.size(); ++c) {
    if (clips[c].fourcc != kWmv2 || !loop_filtered(clips[c])) continue;
    SCOPED_TRACE(names[c]);
    ASSERT_EQ(clips[c].keys.size(), clips[c].pictures.size());
    later_groups += check_groups(clips[c]);
    ++streams;
  }
  // At least the syntax writer's I pictures after P pictures with skipped
  // macroblocks must have been met.
  EXPECT_GE(streams, 2u);
  EXPECT_GE(later_groups, 6u);
}

}  // namespace
}  // namespace zantho::wmv
