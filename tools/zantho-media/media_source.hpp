// The tool's view of one media file: a sequence of decoded pictures in display
// order and, optionally, the audio stream as interleaved 32-bit float.
// Each container/codec family provides one MediaOpener in its own file and
// registers it with ZANTHO_MEDIA_OPENER.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zantho::media_tool {

struct Picture {
  uint32_t width = 0;   // cropped display size
  uint32_t height = 0;
  std::vector<uint8_t> planar420;  // Y then U then V, width x height and two quarter planes
};

struct AudioInfo {
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
};

class MediaSource {
 public:
  virtual ~MediaSource() = default;
  // Time base of the picture numbering printed in framemd5 (e.g. 1/25).
  virtual std::pair<int, int> time_base() const = 0;
  // The next picture in display order; nullopt at the end; an error text on failure.
  virtual std::optional<Picture> next_picture(std::string& error) = 0;
  virtual std::optional<AudioInfo> audio_info() const { return std::nullopt; }
  // Appends the next decoded audio samples (interleaved f32); false at the end.
  virtual bool next_audio(std::vector<float>& out, std::string& error) { return false; }
};

struct MediaOpener {
  const char* name;
  // True when the first bytes (and the file name) look like this family's files.
  bool (*probe)(std::span<const uint8_t> head, const std::string& path);
  std::unique_ptr<MediaSource> (*open)(const std::string& path, std::string& error);
};

void register_opener(const MediaOpener& opener);
const std::vector<MediaOpener>& openers();

}  // namespace zantho::media_tool

#define ZANTHO_MEDIA_OPENER(var, ...)                                   \
  namespace {                                                           \
  const bool var##_registered = [] {                                    \
    ::zantho::media_tool::register_opener(::zantho::media_tool::MediaOpener{__VA_ARGS__}); \
    return true;                                                        \
  }();                                                                  \
  }
