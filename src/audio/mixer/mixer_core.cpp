/*
 * Mixes voices into an interleaved stereo block, one render call per block. Each voice pulls from
 * its feed into a scratch buffer. A voice whose tweens are still has its gains cached and its
 * block held, so two such blocks are added in one SIMD pass. A voice with moving tweens is added
 * frame by frame, after any held block. Voices that stop are removed at the end of render, their
 * feeds are parked for take_finished, and the main volume is applied last.
 */
#include "audio/mixer/mixer_core.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "audio/mixer/decibels.hpp"

namespace zantho::mixer {

MixerCore::MixerCore(uint32_t sample_rate, size_t capacity) : rate_(sample_rate), capacity_(capacity) {
  voices_.reserve(capacity);
}

Result<VoiceId> MixerCore::add(std::unique_ptr<VoiceFeed> feed, const VoiceSettings& settings) {
  if (voices_.size() >= capacity_)
    return Error(ZanthoError::CapacityExceeded, fmt::format("sound capacity of {} reached", capacity_));
  Voice v{next_id_++, std::move(feed), Tween(settings.volume_db), Tween(0.0), Tween(settings.pan)};
  // With a fade-in, fade_db starts at kSilenceDb and moves to 0 dB over the given frames.
  // mix_voice holds the tween until the feed delivers its first samples.
  if (settings.fade_in_frames > 0) {
    v.fade_db = Tween(kSilenceDb);
    v.fade_db.set(0.0, settings.fade_in_frames);
  }
  voices_.push_back(std::move(v));
  return voices_.back().id;
}

MixerCore::Voice* MixerCore::find(VoiceId id) {
  for (auto& v : voices_)
    if (v.id == id) return &v;
  return nullptr;
}

const MixerCore::Voice* MixerCore::find(VoiceId id) const {
  for (const auto& v : voices_)
    if (v.id == id) return &v;
  return nullptr;
}

void MixerCore::set_volume(VoiceId id, double db, uint64_t frames) {
  if (Voice* v = find(id)) {
    v->volume_db.set(db, frames);
    v->gains_valid = false;
  }
}

void MixerCore::set_pan(VoiceId id, double pan, uint64_t frames) {
  if (Voice* v = find(id)) {
    v->pan.set(std::clamp(pan, -1.0, 1.0), frames);
    v->gains_valid = false;
  }
}

void MixerCore::stop(VoiceId id, uint64_t frames) {
  Voice* v = find(id);
  if (!v || v->state == PlaybackState::Stopped) return;
  // A voice that never delivered samples is ended at once, since mix_voice would not advance its
  // fade before the first samples arrive.
  if (frames == 0 || !v->started) {  // nothing audible yet: nothing to fade
    v->state = PlaybackState::Stopped;
    return;
  }
  v->state = PlaybackState::Stopping;
  v->fade_db.set(kSilenceDb, frames);
  v->gains_valid = false;
}

PlaybackState MixerCore::state(VoiceId id) const {
  const Voice* v = find(id);
  return v ? v->state : PlaybackState::Stopped;
}

void MixerCore::stop_all() {
  for (auto& v : voices_) finished_.push_back(std::move(v.feed));
  voices_.clear();
}

void MixerCore::set_main_volume(double db, uint64_t frames) { main_db_.set(db, frames); }

void MixerCore::add_held(float* __restrict o, const Held& a, const Held* b) {
  // The hot loop of the mixer: two frames per step in one SIMD vector.
  using V4 = float __attribute__((vector_size(16)));
  const float* __restrict sa = a.samples;
  // Each vector holds two stereo frames, so the gain pattern is left, right, left, right. Counts
  // are in floats, and in the scalar tails an odd index is a right sample. With a count of 10, the
  // vector loop covers floats 0 to 7 and the tail covers floats 8 and 9.
  const V4 ga = {a.gain_l, a.gain_r, a.gain_l, a.gain_r};
  size_t i = 0;
  if (b) {
    // Two voices per pass: the output is read and written once for both, and
    // each sample still adds a's term before b's.
    const float* __restrict sb = b->samples;
    const V4 gb = {b->gain_l, b->gain_r, b->gain_l, b->gain_r};
    const size_t both = std::min(a.count, b->count);
    for (; i + 4 <= both; i += 4) {
      V4 x, y, z;
      std::memcpy(&x, o + i, sizeof x);
      std::memcpy(&y, sa + i, sizeof y);
      std::memcpy(&z, sb + i, sizeof z);
      x += y * ga;
      x += z * gb;
      std::memcpy(o + i, &x, sizeof x);
    }
    for (; i < both; ++i) {
      o[i] += sa[i] * (i & 1 ? a.gain_r : a.gain_l);
      o[i] += sb[i] * (i & 1 ? b->gain_r : b->gain_l);
    }
    if (b->count > a.count) {  // the rest of b alone
      for (; i + 4 <= b->count; i += 4) {
        V4 x, z;
        std::memcpy(&x, o + i, sizeof x);
        std::memcpy(&z, sb + i, sizeof z);
        x += z * gb;
        std::memcpy(o + i, &x, sizeof x);
      }
      for (; i < b->count; ++i) o[i] += sb[i] * (i & 1 ? b->gain_r : b->gain_l);
      return;
    }
  }
  for (; i + 4 <= a.count; i += 4) {
    V4 x, y;
    std::memcpy(&x, o + i, sizeof x);
    std::memcpy(&y, sa + i, sizeof y);
    x += y * ga;
    std::memcpy(o + i, &x, sizeof x);
  }
  for (; i < a.count; ++i) o[i] += sa[i] * (i & 1 ? a.gain_r : a.gain_l);
}

void MixerCore::mix_voice(Voice& v, std::span<float> out, size_t frames, Held& held) {
  // frames is the same for every voice in one render, so both buffers grow only on the first
  // voice, before any block is held. This keeps held.samples valid across later calls.
  if (scratch_.size() < frames * 2) scratch_.resize(frames * 2);
  if (scratch2_.size() < frames * 2) scratch2_.resize(frames * 2);
  // The held block sits in one scratch buffer; this voice pulls into the other.
  float* __restrict s = held.samples == scratch_.data() ? scratch2_.data() : scratch_.data();
  FeedStatus status = FeedStatus::Ok;
  size_t got = v.feed->pull(std::span<float>(s, frames * 2), status);
  got = std::min(got, frames);
  if (status != FeedStatus::Ok) v.ended = true;
  // A sound whose decoder has not delivered its first samples has not started:
  // its fade-in and tweens wait, so they line up with the sound itself.
  if (!v.started) {
    if (got == 0) return;
    v.started = true;
  }
  // After an end or an underrun the rest of the block is silence: nothing to add.
  float* __restrict o = out.data();
  if (!v.volume_db.moving() && !v.fade_db.moving() && !v.pan.moving()) {
    if (!v.gains_valid) {
      double amp = db_to_amplitude(v.volume_db.value()) * db_to_amplitude(v.fade_db.value());
      double l, r;
      pan_gains(v.pan.value(), l, r);
      v.gain_l = float(amp * l);
      v.gain_r = float(amp * r);
      v.gains_valid = true;
    }
    const float gl = v.gain_l, gr = v.gain_r;
    if (gl == 0 && gr == 0) return;
    const Held mine{s, got * 2, gl, gr};
    // A second still block pairs with the held one, and both are added in one pass. Otherwise this
    // block waits for a partner or for the end of render.
    if (held.samples) {
      add_held(o, held, &mine);
      held = {};
    } else {
      held = mine;
    }
  } else {
    if (held.samples) {
      add_held(o, held, nullptr);
      held = {};
    }
    v.gains_valid = false;
    // Gains are recomputed per frame from the tween values. The tweens advance over all frames,
    // including the silent tail after an underrun, so a fade keeps its length in time.
    for (size_t i = 0; i < frames; ++i) {
      if (i < got) {
        double amp = db_to_amplitude(v.volume_db.value()) * db_to_amplitude(v.fade_db.value());
        double l, r;
        pan_gains(v.pan.value(), l, r);
        o[2 * i] += s[2 * i] * float(amp * l);
        o[2 * i + 1] += s[2 * i + 1] * float(amp * r);
      }
      v.volume_db.advance(1);
      v.fade_db.advance(1);
      v.pan.advance(1);
    }
  }
  // A fade-out ends the voice once fade_db reaches its target; render then removes it.
  if (v.state == PlaybackState::Stopping && !v.fade_db.moving()) v.state = PlaybackState::Stopped;
}

void MixerCore::render(std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  size_t frames = out.size() / 2;
  Held held;
  for (auto& v : voices_) {
    if (v.state == PlaybackState::Stopped) continue;
    mix_voice(v, out, frames, held);
    // A feed that reported Ended or Failed stops its voice only after this block's samples were
    // mixed.
    if (v.ended) v.state = PlaybackState::Stopped;
  }
  if (held.samples) add_held(out.data(), held, nullptr);
  // Ended voices leave the core; their feeds are released by the owner.
  for (auto it = voices_.begin(); it != voices_.end();) {
    if (it->state == PlaybackState::Stopped) {
      // Feeds are moved out, not destroyed here, so a feed's destructor, such as the one that
      // stops a decoding thread, runs wherever the owner calls take_finished.
      finished_.push_back(std::move(it->feed));
      it = voices_.erase(it);
    } else {
      ++it;
    }
  }
  float* o = out.data();
  if (!main_db_.moving()) {
    auto g = float(db_to_amplitude(main_db_.value()));
    if (g != 1.0f)
      for (size_t i = 0; i < frames * 2; ++i) o[i] *= g;
  } else {
    // While the main volume tweens, each frame gets its own gain and the tween steps one frame at
    // a time.
    for (size_t i = 0; i < frames; ++i) {
      auto g = float(db_to_amplitude(main_db_.value()));
      o[2 * i] *= g;
      o[2 * i + 1] *= g;
      main_db_.advance(1);
    }
  }
}

std::vector<std::unique_ptr<VoiceFeed>> MixerCore::take_finished() { return std::exchange(finished_, {}); }

}  // namespace zantho::mixer
