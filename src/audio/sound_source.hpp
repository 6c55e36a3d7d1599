// What an audio stream plays: a game path (opened through the file system each
// time the stream starts), a shared in-memory byte image, or a live PCM stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_stream.hpp"

namespace zantho {

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

class SoundSource {
 public:
  static SoundSource path(std::string p) { return SoundSource(std::move(p)); }
  static SoundSource bytes(SharedBytes b) { return SoundSource(std::move(b)); }
  static SoundSource pcm_stream(AudioByteStream s) { return SoundSource(std::move(s)); }

  // The game path when the source is one.
  const std::string* game_path() const { return std::get_if<std::string>(&v_); }
  const SharedBytes* byte_image() const { return std::get_if<SharedBytes>(&v_); }
  const AudioByteStream* live_stream() const { return std::get_if<AudioByteStream>(&v_); }

 private:
  template <class T>
  explicit SoundSource(T v) : v_(std::move(v)) {}
  std::variant<std::string, SharedBytes, AudioByteStream> v_;
};

}  // namespace zantho
