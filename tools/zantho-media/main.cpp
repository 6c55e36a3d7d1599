// zantho-media: framemd5 of the decoded pictures, or the audio as raw f32.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "framemd5.hpp"
#include "media_source.hpp"
#include "tool_files.hpp"

namespace zantho::media_tool {

namespace {
std::vector<MediaOpener>& registry() {
  static std::vector<MediaOpener> list;
  return list;
}
}  // namespace

void register_opener(const MediaOpener& opener) { registry().push_back(opener); }
const std::vector<MediaOpener>& openers() { return registry(); }

namespace {

const char* kUsage =
    "usage: zantho-media framemd5 FILE       decoded pictures (planar 4:2:0, display order,\n"
    "                                        cropped) in ffmpeg's framemd5 format on stdout\n"
    "       zantho-media pcm FILE OUT        the audio stream as interleaved 32-bit float\n"
    "       zantho-media -h|--help|--version\n";

std::unique_ptr<MediaSource> open_media(const std::string& path) {
  if (const std::string error = zantho::tool::check_input_file(path); !error.empty()) {
    std::fprintf(stderr, "zantho-media: %s\n", error.c_str());
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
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

int run_framemd5(const std::string& path) {
  auto source = open_media(path);
  if (!source) return 1;
  auto [num, den] = source->time_base();
  int64_t pts = 0;
  bool header = false;
  std::string error;
  while (auto picture = source->next_picture(error)) {
    if (!header) {
      zantho::tool::write_framemd5_header(stdout, num, den, picture->width, picture->height);
      header = true;
    }
    zantho::tool::write_framemd5_line(stdout, pts++, picture->planar420);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "zantho-media: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

int run_pcm(const std::string& path, const std::string& out_path) {
  auto source = open_media(path);
  if (!source) return 1;
  auto info = source->audio_info();
  if (!info) {
    std::fprintf(stderr, "zantho-media: %s: no audio stream\n", path.c_str());
    return 1;
  }
  std::FILE* out = std::fopen(out_path.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "zantho-media: cannot write %s: %s\n", out_path.c_str(),
                 zantho::tool::reason_text(errno).c_str());
    return 1;
  }
  std::vector<float> samples;
  std::string error;
  size_t total = 0;
  int write_error = 0;
  while (true) {
    samples.clear();
    bool more = source->next_audio(samples, error);
    if (std::fwrite(samples.data(), sizeof(float), samples.size(), out) != samples.size()) write_error = errno;
    total += samples.size();
    if (!more || write_error) break;
  }
  if (std::fclose(out) != 0 && !write_error) write_error = errno;
  if (write_error) {
    std::fprintf(stderr, "zantho-media: cannot write %s: %s\n", out_path.c_str(),
                 zantho::tool::reason_text(write_error).c_str());
    return 1;
  }
  std::fprintf(stderr, "zantho-media: %zu samples, %u Hz, %u channels\n", total, info->sample_rate,
               info->channels);
  if (!error.empty()) {
    std::fprintf(stderr, "zantho-media: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace zantho::media_tool

int main(int argc, char** argv) {
  using namespace zantho::media_tool;
  const zantho::tool::ToolInfo tool{"zantho-media", kUsage};
  const auto line = zantho::tool::parse_command_line(tool, {}, argc, argv);
  if (line.exit_status) return *line.exit_status;
  const std::vector<std::string>& words = line.operands;
  if (words.empty()) return zantho::tool::usage_error(tool, "no command");
  if (words[0] == "framemd5" && words.size() == 2) return run_framemd5(words[1]);
  if (words[0] == "pcm" && words.size() == 3) return run_pcm(words[1], words[2]);
  if (words[0] == "framemd5" || words[0] == "pcm")
    return zantho::tool::usage_error(tool, words[0] + ": wrong number of arguments");
  return zantho::tool::usage_error(tool, "unknown command '" + words[0] + "'");
}
