// The tool's view of one media file: a sequence of decoded pictures in display
// order and, optionally, the audio stream as interleaved 32-bit float.
// Each container/codec family provides one MediaOpener in its own file and
// registers it with ZANTHO_MEDIA_OPENER.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zantho::media_tool {

// Rows of one plane inside storage the source owns.
struct PlaneView {
  const uint8_t* data = nullptr;
  size_t stride = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// One decoded picture, valid until the source is asked for the next one
// (the source reuses its storage, so a run costs what decoding costs).
struct Picture {
  uint32_t width = 0;   // cropped display size
  uint32_t height = 0;
  std::array<PlaneView, 3> planes;  // Y, U, V of the displayed area
  // Presentation time in time_base() units; none when the source counts pictures.
  std::optional<int64_t> pts;
};

struct AudioInfo {
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
};

class MediaSource {
 public:
  virtual ~MediaSource() = default;
  // Time base of the presentation times printed in framemd5 (e.g. 1/25).
  virtual std::pair<int, int> time_base() const = 0;
  // Sample aspect ratio as the file states it; 0/1 when it states none.
  virtual std::pair<uint32_t, uint32_t> sample_aspect() const { return {0, 1}; }
  // The next picture in display order; null at the end, or with `error` set
  // when the file cannot be read on. Pictures that could not be decoded are
  // passed over and named in take_skipped().
  virtual const Picture* next_picture(std::string& error) = 0;
  // What each picture passed over since the last call was and why.
  std::vector<std::string> take_skipped() { return std::exchange(skipped_, {}); }
  virtual std::optional<AudioInfo> audio_info() const { return std::nullopt; }
  // What to say when audio_info() gives none.
  virtual std::string no_audio_reason() const { return "no audio stream"; }
  // Appends the next decoded audio samples (interleaved f32); false at the end.
  virtual bool next_audio(std::vector<float>& out, std::string& error) { return false; }

 protected:
  void skip(std::string what) { skipped_.push_back(std::move(what)); }

 private:
  std::vector<std::string> skipped_;
};

// A presentation time in milliseconds in a time base of num/den seconds,
// rounded to the nearest unit (halves away from zero).
int64_t rescale_ms(int64_t ms, int num, int den);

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
