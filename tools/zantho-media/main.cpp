// zantho-media: framemd5 of the decoded pictures, or the audio as raw f32.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "guarded_main.hpp"
#include "framemd5.hpp"
#include "md5.hpp"
#include "media_source.hpp"
#include "base/error.hpp"
#include "tool_files.hpp"

namespace zantho::media_tool {

namespace {
// A function-local static is built on first use. This matters because ZANTHO_MEDIA_OPENER
// registers from static initialisers in other files, which may run before this file's own statics
// exist.
std::vector<MediaOpener>& registry() {
  static std::vector<MediaOpener> list;
  return list;
}
}  // namespace

// Openers are appended in static initialisation order across files, which C++ leaves unspecified,
// and open_media tries them in that order.
void register_opener(const MediaOpener& opener) { registry().push_back(opener); }
const std::vector<MediaOpener>& openers() { return registry(); }

// The result is ms times den divided by num times 1000. Example: 60 ms in 1/25 gives n=1500 and
// d=1000, so (1500+500)/1000 = 2. For -60 ms the result is -2, because halves round away from
// zero.
int64_t rescale_ms(int64_t ms, int num, int den) {
  const int64_t n = ms * den, d = int64_t(num) * 1000;
  return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

namespace {

const char* kUsage =
    "usage: zantho-media framemd5 FILE       decoded pictures (planar 4:2:0, display order,\n"
    "                                        cropped) in ffmpeg's framemd5 format on stdout\n"
    "       zantho-media pcm FILE OUT        the audio stream as interleaved 32-bit float;\n"
    "                                        its length in frames (a sample of each channel)\n"
    "                                        and seconds on standard error\n"
    "       zantho-media -h|--help|--version\n";

std::unique_ptr<MediaSource> open_media(const std::string& path) {
  // A missing file or a folder gets the same message the other tools give before any probing.
  if (const std::string error = zantho::tool::check_input_file(path); !error.empty()) {
    std::fprintf(stderr, "zantho-media: %s\n", error.c_str());
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  // A file shorter than 4096 bytes leaves a shorter head; gcount gives the number of bytes
  // actually read.
  head.resize(size_t(in.gcount()));
  // The first opener whose probe accepts wins; if its open fails, no other opener is tried.
  for (const auto& opener : openers()) {
    if (!opener.probe(head, path)) continue;
    std::string error;
    auto source = opener.open(path, error);
    if (!source) {
      std::fprintf(stderr, "zantho-media: %s: %s: %s\n", path.c_str(), opener.name, error.c_str());
      return nullptr;
    }
    return source;
  }
  std::fprintf(stderr, "zantho-media: %s: unrecognised media file\n", path.c_str());
  return nullptr;
}

// Hashes the planes where the source keeps them, row by row (no copy).
std::string picture_md5(const Picture& p, size_t& size) {
  // Only width bytes of each row are hashed, since stride may be larger. size totals the hashed
  // bytes: for 4:2:0 at 320x240 it is 76800 + 2*19200 = 115200.
  zantho::tool::Md5 md5;
  size = 0;
  for (const PlaneView& plane : p.planes)
    for (uint32_t y = 0; y < plane.height; ++y) {
      md5.update(std::span<const uint8_t>(plane.data + size_t(y) * plane.stride, plane.width));
      size += plane.width;
    }
  return md5.finish_hex();
}

// Pictures that cannot be decoded are named and passed over, as the player
// passes over them; any of them makes the status non-zero.
int run_framemd5(const std::string& path) {
  auto source = open_media(path);
  if (!source) return 1;
  // Stands in as pts for pictures that carry none, and ends as the number of lines written.
  int64_t counter = 0;
  size_t skipped = 0;
  bool header = false;
  std::string error;
  // Pictures passed over are reported after each picture and once more after the loop, so those
  // passed over at the end are counted too.
  auto report_skipped = [&] {
    for (const auto& what : source->take_skipped()) {
      std::fprintf(stderr, "zantho-media: %s: picture not decoded: %s\n", path.c_str(), what.c_str());
      ++skipped;
    }
  };
  while (const Picture* picture = source->next_picture(error)) {
    report_skipped();
    if (!header) {
      // The time base may follow the first pictures' times, so it is asked after them.
      auto [num, den] = source->time_base();
      auto [sar_num, sar_den] = source->sample_aspect();
      zantho::tool::write_framemd5_header(stdout, num, den, picture->width, picture->height, sar_num, sar_den);
      header = true;
    }
    size_t size = 0;
    const std::string md5 = picture_md5(*picture, size);
    // A source that counts pictures gets 0, 1, 2 and so on as timestamps.
    zantho::tool::write_framemd5_line(stdout, picture->pts.value_or(counter), size, md5);
    ++counter;
  }
  report_skipped();
  // A read error is reported after every picture already written, and the status becomes 1.
  if (!error.empty()) {
    std::fprintf(stderr, "zantho-media: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  if (skipped > 0) {
    std::fprintf(stderr, "zantho-media: %s: %zu pictures not decoded, %lld written\n", path.c_str(), skipped,
                 static_cast<long long>(counter));
    return 1;
  }
  return 0;
}

int run_pcm(const std::string& path, const std::string& out_path) {
  auto source = open_media(path);
  if (!source) return 1;
  // For some sources, asking for audio_info reads ahead until the first sound block appears.
  auto info = source->audio_info();
  if (!info) {
    std::fprintf(stderr, "zantho-media: %s: %s\n", path.c_str(), source->no_audio_reason().c_str());
    return 1;
  }
  // "wb" creates or empties OUT before any sample is decoded.
  std::FILE* out = std::fopen(out_path.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "zantho-media: cannot write %s: %s\n", out_path.c_str(),
                 zantho::system_reason(errno).c_str());
    return 1;
  }
  std::vector<float> samples;
  std::string error;
  size_t total = 0;
  int write_error = 0;
  while (true) {
    samples.clear();
    // Samples appended by the last call are still written, even when it returns false; an empty
    // batch writes nothing and counts as no error.
    bool more = source->next_audio(samples, error);
    if (std::fwrite(samples.data(), sizeof(float), samples.size(), out) != samples.size()) write_error = errno;
    total += samples.size();
    // The loop stops at the end of the sound, on a decoding error, or at the first write error.
    if (!more || write_error) break;
  }
  // fclose flushes buffered samples, so a late write error can appear here; an earlier error is
  // kept first.
  if (std::fclose(out) != 0 && !write_error) write_error = errno;
  if (write_error) {
    std::fprintf(stderr, "zantho-media: cannot write %s: %s\n", out_path.c_str(),
                 zantho::system_reason(write_error).c_str());
    return 1;
  }
  // A frame holds one sample of each channel.
  const size_t frames = info->channels ? total / info->channels : 0;
  // Example: 44100 frames at 22050 Hz give 2.000 s. A zero rate or channel count gives 0 rather
  // than a division by zero.
  const double seconds = info->sample_rate ? double(frames) / info->sample_rate : 0.0;
  std::fprintf(stderr, "zantho-media: %zu frames (%.3f s) of %u channel%s at %u Hz\n", frames, seconds,
               info->channels, info->channels == 1 ? "" : "s", info->sample_rate);
  // A decoding error is reported after the summary; the samples decoded before it stay in OUT.
  if (!error.empty()) {
    std::fprintf(stderr, "zantho-media: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace zantho::media_tool

static int tool_main(int argc, char** argv) {
  using namespace zantho::media_tool;
  const zantho::tool::ToolInfo tool{"zantho-media", kUsage};
  // The tool takes no options of its own, so every word that is not help or version is an operand.
  const auto line = zantho::tool::parse_command_line(tool, {}, argc, argv);
  if (line.exit_status) return *line.exit_status;
  const std::vector<std::string>& words = line.operands;
  if (words.empty()) return zantho::tool::usage_error(tool, "no command");
  if (words[0] == "framemd5" && words.size() == 2) return run_framemd5(words[1]);
  if (words[0] == "pcm" && words.size() == 3) return run_pcm(words[1], words[2]);
  // A known command with the wrong argument count gets its own message instead of "unknown
  // command".
  if (words[0] == "framemd5" || words[0] == "pcm")
    return zantho::tool::usage_error(tool, words[0] + ": wrong number of arguments");
  return zantho::tool::usage_error(tool, "unknown command '" + words[0] + "'");
}

int main(int argc, char** argv) { return zantho::tool::guarded_main("zantho-media", tool_main, argc, argv); }
