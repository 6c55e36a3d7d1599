// The render core driven offline: gain, pan, envelopes and voice endings.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/mixer/decibels.hpp"
#include "audio/mixer/audio_mixer.hpp"
#include "audio/mixer/mixer_core.hpp"

namespace zantho::mixer {
namespace {

// Constant samples for a number of frames (forever when frames is 0), then the end.
class ConstFeed final : public VoiceFeed {
 public:
  // A frame count of 0 means the feed never ends; otherwise pull gives at most the remaining
  // frames.
  ConstFeed(float l, float r, size_t frames = 0, FeedStatus end = FeedStatus::Ended)
      : l_(l), r_(r), left_(frames), forever_(frames == 0), end_(end) {}
  size_t pull(std::span<float> out, FeedStatus& status) override {
    size_t n = out.size() / 2;
    if (!forever_) {
      n = std::min(n, left_);
      left_ -= n;
      // The end status arrives on the same pull that returns the last frames, so the mixer
      // receives both together.
      if (left_ == 0) status = end_;
    }
    for (size_t i = 0; i < n; ++i) {
      out[2 * i] = l_;
      out[2 * i + 1] = r_;
    }
    return n;
  }

 private:
  float l_, r_;
  size_t left_;
  bool forever_;
  FeedStatus end_;
};

std::vector<float> render(MixerCore& core, size_t frames) {
  std::vector<float> out(frames * 2);
  core.render(out);
  return out;
}

// The voice's volume in dB and its pan, with the left and right gains expected on a 1.0 input.
struct GainCase {
  double db, pan, left, right;
};

TEST(MixerCore, VolumeInDecibelsAndBalancePan) {
  // Balance panning keeps the near side at 1 and lowers the far side: pan 0.5 gives left 0.5, and
  // pan -0.25 gives right 0.75. At -60 dB and below the output is expected to be silent.
  for (const GainCase& c : {GainCase{0, 0, 1, 1}, GainCase{-6.0206, 0, 0.5, 0.5}, GainCase{0, -1, 1, 0},
                            GainCase{0, 1, 0, 1}, GainCase{0, 0.5, 0.5, 1}, GainCase{0, -0.25, 1, 0.75},
                            GainCase{6.0206, 0, 2, 2}, GainCase{-60, 0, 0, 0}, GainCase{-90, 0, 0, 0}}) {
    MixerCore core(48000);
    ASSERT_TRUE(core.add(std::make_unique<ConstFeed>(1.0f, 1.0f), {c.db, c.pan, 0}).ok());
    auto out = render(core, 64);
    // Index 126 is frame 63, the last frame rendered.
    EXPECT_NEAR(out[126], c.left, 1e-4) << c.db << " dB pan " << c.pan;
    EXPECT_NEAR(out[127], c.right, 1e-4) << c.db << " dB pan " << c.pan;
  }
}

TEST(MixerCore, VoicesSumAndMainVolumeScalesTheMix) {
  MixerCore core(48000);
  // Voices add sample by sample: left 0.25 + 0.25 = 0.5, right 0.5 - 0.25 = 0.25.
  ASSERT_TRUE(core.add(std::make_unique<ConstFeed>(0.25f, 0.5f), {}).ok());
  ASSERT_TRUE(core.add(std::make_unique<ConstFeed>(0.25f, -0.25f), {}).ok());
  auto out = render(core, 16);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
  // A tween length of 0 applies the main volume at once, so the next render is already halved.
  core.set_main_volume(amplitude_to_db(0.5), 0);
  EXPECT_NEAR(amplitude_to_db(0.5), -6.0206, 1e-4);
  out = render(core, 16);
  EXPECT_NEAR(out[0], 0.25f, 1e-6);
  EXPECT_NEAR(out[1], 0.125f, 1e-6);
}

// Gain of sample i of a tween from a to b dB over n frames (linear in dB).
double tween_gain(double a, double b, size_t i, size_t n) {
  return db_to_amplitude(i >= n ? b : a + (b - a) * double(i) / double(n));
}

// The third parameter is a fade-in of 480 frames. The fade acts as an offset rising from -60 to 0
// dB on top of the voice's -6.02 dB, which is why each sample is 0.5 times the tween gain.
TEST(MixerCore, FadeInRisesFromSilenceLinearlyInDecibels) {
  MixerCore core(48000);
  ASSERT_TRUE(core.add(std::make_unique<ConstFeed>(1.0f, 1.0f), {-6.0206, 0, 480}).ok());
  auto out = render(core, 600);
  for (size_t i : {0u, 1u, 120u, 240u, 479u, 480u, 599u})
    EXPECT_NEAR(out[2 * i], 0.5 * tween_gain(-60, 0, i, 480), 1e-5) << i;
  EXPECT_EQ(out[0], 0.0f);
}

TEST(MixerCore, StopFadesOutThenEnds) {
  MixerCore core(48000);
  auto id = core.add(std::make_unique<ConstFeed>(1.0f, 1.0f), {});
  ASSERT_TRUE(id.ok());
  render(core, 10);
  // A stop with a 960-frame fade leaves the voice in the Stopping state until the fade has run
  // out.
  core.stop(*id, 960);
  EXPECT_EQ(core.state(*id), PlaybackState::Stopping);
  auto out = render(core, 500);
  for (size_t i : {0u, 250u, 499u}) EXPECT_NEAR(out[2 * i], tween_gain(0, -60, i, 960), 1e-5) << i;
  EXPECT_EQ(core.state(*id), PlaybackState::Stopping);
  out = render(core, 500);
  // Frame 100 of this second render is frame 600 of the fade; frame 499 is frame 999, past 960, so
  // it is silent and the voice has been removed.
  EXPECT_NEAR(out[2 * 100], tween_gain(0, -60, 600, 960), 1e-5);
  EXPECT_EQ(out[2 * 499], 0.0f);
  EXPECT_EQ(core.state(*id), PlaybackState::Stopped);
  EXPECT_EQ(core.active_voices(), 0u);
  EXPECT_EQ(core.take_finished().size(), 1u);
}

// Delivers nothing for the first pulls, as a decoding thread that has not caught up yet.
class LateFeed final : public VoiceFeed {
 public:
  // Returns no frames for the first empty_pulls pulls, then delivers 1.0 on both channels forever.
  explicit LateFeed(int empty_pulls) : empty_(empty_pulls) {}
  size_t pull(std::span<float> out, FeedStatus& status) override {
    if (empty_-- > 0) return 0;
    return inner_.pull(out, status);
  }

 private:
  int empty_;
  ConstFeed inner_{1.0f, 1.0f};
};

TEST(MixerCore, EnvelopesStartWithTheFirstDeliveredSample) {
  MixerCore core(48000);
  ASSERT_TRUE(core.add(std::make_unique<LateFeed>(3), {0, 0, 480}).ok());
  // Three silent renders; the 480-frame fade must not have advanced during them.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(render(core, 100)[198], 0.0f);
  auto out = render(core, 480);
  for (size_t i : {0u, 240u, 479u}) EXPECT_NEAR(out[2 * i], tween_gain(-60, 0, i, 480), 1e-5) << i;
  // A sound stopped before it delivered anything ends at once, fade or not.
  auto never = core.add(std::make_unique<LateFeed>(1000), {});
  ASSERT_TRUE(never.ok());
  render(core, 16);
  // Even with a one-second fade, a voice that has delivered nothing yet stops at once.
  core.stop(*never, 48000);
  EXPECT_EQ(core.state(*never), PlaybackState::Stopped);
}

TEST(MixerCore, StopWithoutFadeIsImmediate) {
  MixerCore core(48000);
  auto id = core.add(std::make_unique<ConstFeed>(1.0f, 1.0f), {});
  ASSERT_TRUE(id.ok());
  core.stop(*id, 0);
  EXPECT_EQ(core.state(*id), PlaybackState::Stopped);
  auto out = render(core, 8);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(MixerCore, VolumeAndPanTweensStartFromTheCurrentValue) {
  MixerCore core(48000);
  auto id = core.add(std::make_unique<ConstFeed>(1.0f, 1.0f), {});
  ASSERT_TRUE(id.ok());
  // Both tweens start from the current values, 0 dB and centre pan, and run for 100 frames; the
  // pan moves linearly and reaches 1 at frame 100.
  core.set_volume(*id, -20, 100);
  core.set_pan(*id, 1.0, 100);
  auto out = render(core, 200);
  for (size_t i : {0u, 50u, 99u, 150u}) {
    double g = tween_gain(0, -20, i, 100);
    double pan = i >= 100 ? 1.0 : double(i) / 100;
    double l, r;
    pan_gains(pan, l, r);
    EXPECT_NEAR(out[2 * i], g * l, 1e-5) << i;
    EXPECT_NEAR(out[2 * i + 1], g * r, 1e-5) << i;
  }
}

TEST(MixerCore, AnEndedOrFailedVoiceLeavesTheOthersPlaying) {
  // Ending normally and failing have the same effect: only the short voice stops.
  for (FeedStatus end : {FeedStatus::Ended, FeedStatus::Failed}) {
    MixerCore core(48000);
    auto short_id = core.add(std::make_unique<ConstFeed>(0.5f, 0.5f, 100, end), {});
    auto long_id = core.add(std::make_unique<ConstFeed>(0.25f, 0.25f), {});
    ASSERT_TRUE(short_id.ok() && long_id.ok());
    auto out = render(core, 256);
    // Frame 99 is the short voice's last frame (0.5 + 0.25); from frame 100 on only the 0.25 voice
    // is heard.
    EXPECT_FLOAT_EQ(out[2 * 99], 0.75f);
    EXPECT_FLOAT_EQ(out[2 * 100], 0.25f);
    EXPECT_EQ(core.state(*short_id), PlaybackState::Stopped);
    EXPECT_EQ(core.state(*long_id), PlaybackState::Playing);
    out = render(core, 16);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
  }
}

TEST(MixerCore, RefusesVoicesBeyondItsCapacity) {
  // The second constructor argument caps the voice count at 2.
  MixerCore core(48000, 2);
  EXPECT_TRUE(core.add(std::make_unique<ConstFeed>(0, 0), {}).ok());
  EXPECT_TRUE(core.add(std::make_unique<ConstFeed>(0, 0), {}).ok());
  auto third = core.add(std::make_unique<ConstFeed>(0, 0), {});
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().kind(), ZanthoError::CapacityExceeded);
}

TEST(MixerCore, DurationsToFrames) {
  EXPECT_EQ(frames_for(std::chrono::milliseconds(500), 48000), 24000u);
  // The extra 10 ns add only 0.000441 of a frame at 44100 Hz, so the result stays 88200.
  EXPECT_EQ(frames_for(std::chrono::seconds(2) + std::chrono::nanoseconds(10), 44100), 88200u);
  EXPECT_EQ(frames_for(std::chrono::nanoseconds(0), 48000), 0u);
}

}  // namespace
}  // namespace zantho::mixer
