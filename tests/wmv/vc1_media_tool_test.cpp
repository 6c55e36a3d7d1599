// zantho-media on VC-1: ASF files and the VC-1 test container (".rcv"), the
// latter written here from ball.wmv's payloads into the case's scratch folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "asf/asf_file.hpp"
#include "asf/byte_source.hpp"
#include "framemd5.hpp"
#include "support/scratch_dir.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using zantho::wmv::test::shared_vectors;

std::vector<std::string> run_tool(const fs::path& file) {
  const fs::path tool = fs::path(ZANTHO_BINARY_DIR) / "tools/zantho-media/zantho-media";
  const fs::path out = zantho::test::case_dir() / (file.filename().string() + ".framemd5");
  const std::string cmd = "'" + tool.string() + "' framemd5 '" + file.string() + "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  auto got = zantho::tool::read_framemd5_hashes(out.string());
  fs::remove(out);
  return got;
}

void put32(std::ofstream& o, uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  o.write(b, 4);
}

// Writes ball.wmv's video as an .rcv file; `extra` bytes pad STRUCT_C.
fs::path write_rcv(const fs::path& wmv, size_t extra) {
  using namespace zantho::asf;
  auto src = FileSource::open(wmv.string());
  auto file = AsfFile::open(**src);
  const VideoStreamInfo& vs = file->video_streams.at(0);
  (void)(*src)->seek(file->data_start);
  std::vector<FrameAssembler::Frame> frames;
  FrameAssembler fa;
  for (;;) {
    auto packet = file->read_packet(**src);
    if (!packet) break;
    for (auto& p : packet.value())
      if (p.stream_number == vs.stream_number)
        if (auto f = fa.push(std::move(p))) frames.push_back(std::move(*f));
  }
  const fs::path out = zantho::test::case_dir() / ("ball_" + std::to_string(extra) + ".rcv");
  std::ofstream o(out, std::ios::binary);
  put32(o, uint32_t(frames.size()) | 0xC5000000u);
  put32(o, uint32_t(4 + extra));
  o.write(reinterpret_cast<const char*>(vs.extradata.data()), 4);
  for (size_t i = 0; i < extra; ++i) o.put(0);
  put32(o, vs.height);
  put32(o, vs.width);
  put32(o, 12);
  for (int i = 0; i < 3; ++i) put32(o, 0);
  for (const auto& f : frames) {
    put32(o, uint32_t(f.data.size()) | (f.key ? 0x80000000u : 0));
    put32(o, f.pts);
    o.write(reinterpret_cast<const char*>(f.data.data()), std::streamsize(f.data.size()));
  }
  return out;
}

TEST(ZanthoMediaVc1, AsfAndRcvFramemd5MatchTheReference) {
  if (!fs::exists(fs::path(ZANTHO_BINARY_DIR) / "tools/zantho-media/zantho-media"))
    GTEST_SKIP() << "zantho-media not built";
  const fs::path ball = shared_vectors() / "wmv3-main/ball.wmv";
  if (!fs::exists(ball)) GTEST_SKIP() << "shared test vectors absent";
  const auto want = zantho::tool::read_framemd5_hashes((shared_vectors() / "refs/ball.wmv.video.framemd5").string());
  ASSERT_EQ(want.size(), 28u);
  EXPECT_EQ(run_tool(ball), want);
  for (size_t extra : {size_t(0), size_t(2)}) {
    SCOPED_TRACE("STRUCT_C of " + std::to_string(4 + extra) + " bytes");
    const fs::path rcv = write_rcv(ball, extra);
    EXPECT_EQ(run_tool(rcv), want);
    fs::remove(rcv);
  }
}

// One run of the tool: its exit status, the frame lines and header lines it
// printed, and what it wrote on stderr.
struct ToolRun {
  int status = -1;
  std::vector<std::string> header, frames;
  std::string errors;
};

ToolRun run_tool_lines(const fs::path& file) {
  const fs::path tool = fs::path(ZANTHO_BINARY_DIR) / "tools/zantho-media/zantho-media";
  const fs::path out = zantho::test::case_dir() / (file.filename().string() + ".out");
  const fs::path err = zantho::test::case_dir() / (file.filename().string() + ".err");
  const std::string cmd = "'" + tool.string() + "' framemd5 '" + file.string() + "' > '" + out.string() + "' 2> '" +
                          err.string() + "'";
  ToolRun run;
  const int raw = std::system(cmd.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream lines(out);
  for (std::string line; std::getline(lines, line);) (line.rfind('#', 0) == 0 ? run.header : run.frames).push_back(line);
  std::ifstream e(err);
  std::stringstream text;
  text << e.rdbuf();
  run.errors = text.str();
  fs::remove(out);
  fs::remove(err);
  return run;
}

std::vector<std::string> file_lines(const fs::path& file, bool frames) {
  std::vector<std::string> got;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if ((line.rfind('#', 0) != 0) == frames) got.push_back(line);
  return got;
}

// A frame line without its hash column.
std::string without_hash(const std::string& line) { return line.substr(0, line.rfind(',')); }

fs::path damaged_copy(const fs::path& file, size_t offset) {
  auto bytes = zantho::wmv::test::read_file(file);
  bytes.at(offset) ^= 0xff;
  bytes.at(offset + 1) ^= 0x5a;
  const fs::path out = zantho::test::case_dir() / ("damaged_" + std::to_string(offset) + "_" + file.filename().string());
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return out;
}

// A damaged picture is named and passed over; the pictures before it, and those
// from the next key picture on, come out as from the whole file; the status
// says that something was not decoded.
TEST(ZanthoMediaVc1, DamagedPictureIsNamedAndPassedOver) {
  if (!fs::exists(fs::path(ZANTHO_BINARY_DIR) / "tools/zantho-media/zantho-media"))
    GTEST_SKIP() << "zantho-media not built";
  if (!fs::exists(shared_vectors() / "wmv3-main/ball.wmv")) GTEST_SKIP() << "shared test vectors absent";
  struct Case {
    const char* file;
    size_t offset;     // two bytes changed here
    bool as_rcv;       // the damaged stream rewritten into the test container
    const char* named;
    size_t kept_head;  // leading frame lines equal to the whole file's
    size_t kept_tail;  // trailing frame lines equal to the whole file's
    size_t written;
  };
  const Case cases[] = {
      // One key picture only: nothing after the damage decodes, the last good anchor still comes out.
      {"wmv3-main/ball.wmv", 20000, false, "picture 12 at 399 ms: ", 12, 0, 12},
      {"wmv3-main/ball.wmv", 20000, true, "picture 12 at 399 ms: ", 12, 0, 12},
      // B pictures and later key pictures: decoding starts again at the next one.
      {"wvc1-advanced/ladybug.wmv", 300000, false, "picture 89 at 3640 ms: ", 86, 168, 265},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.as_rcv ? " as .rcv" : ""));
    const fs::path whole = shared_vectors() / c.file;
    fs::path damaged = damaged_copy(whole, c.offset);
    fs::path reference = whole;
    if (c.as_rcv) {
      const fs::path rcv = write_rcv(damaged, 0);
      fs::remove(damaged);
      damaged = zantho::test::case_dir() / "damaged.rcv";
      fs::rename(rcv, damaged);
      reference = write_rcv(whole, 0);
    }
    const ToolRun good = run_tool_lines(reference);
    const ToolRun run = run_tool_lines(damaged);
    fs::remove(damaged);
    if (c.as_rcv) fs::remove(reference);
    ASSERT_EQ(good.status, 0) << good.errors;
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find(c.named), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("1 pictures not decoded"), std::string::npos) << run.errors;
    ASSERT_EQ(run.frames.size(), c.written);
    ASSERT_GE(good.frames.size(), std::max(c.kept_head, c.kept_tail));
    EXPECT_EQ(run.header, good.header);
    for (size_t i = 0; i < c.kept_head; ++i) EXPECT_EQ(run.frames[i], good.frames[i]) << "line " << i;
    for (size_t i = 1; i <= c.kept_tail; ++i)
      EXPECT_EQ(run.frames[run.frames.size() - i], good.frames[good.frames.size() - i]) << "line -" << i;
  }
}

// The time base and the time columns follow ffmpeg's framemd5 of the same file:
// ASF stamps pictures in decode order, and the tool prints when each is shown.
TEST(ZanthoMediaVc1, FrameLinesCarryTheReferenceTimes) {
  if (!fs::exists(fs::path(ZANTHO_BINARY_DIR) / "tools/zantho-media/zantho-media"))
    GTEST_SKIP() << "zantho-media not built";
  if (!fs::exists(shared_vectors() / "wmv3-main/ball.wmv")) GTEST_SKIP() << "shared test vectors absent";
  struct Case {
    const char* file;
    const char* tb;  // the reference's time base line, when ours is the same
  };
  const Case cases[] = {
      {"wmv3-main/ball.wmv", "#tb 0: 1/30"},
      {"wmv3-main/red2SecondsGreen30.wmv", "#tb 0: 1/30"},
      {"wvc1-advanced/ladybug.wmv", "#tb 0: 1/25"},  // B pictures; the first shown at 3
      // 1001/15000 in the reference: the file gives only whole milliseconds, which 1/15 fits as well.
      {"wmv1-wmv2/bee.wmv", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path ref = shared_vectors() / "refs" / (fs::path(c.file).filename().string() + ".video.framemd5");
    const auto want = file_lines(ref, true);
    const ToolRun run = run_tool_lines(shared_vectors() / c.file);
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.frames.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(without_hash(run.frames[i]), without_hash(want[i])) << i;
    if (c.tb) {
      EXPECT_NE(std::find(run.header.begin(), run.header.end(), c.tb), run.header.end());
    }
  }
}

}  // namespace
