// A movie's sound on audio stream 8192: prepared while the movie opens,
// started with its first picture, cut when it stops. A movie whose sound
// outlasts its pictures plays on until the sound has played out.
#pragma once

namespace zantho {

class Soundtrack {
 public:
  virtual ~Soundtrack() = default;
  // Starts playing; called once, when the first picture is shown.
  virtual void start() = 0;
  // Cuts the sound and releases the stream. Safe to call more than once.
  virtual void stop() = 0;
  // True from start() until the mixer has mixed the sound's last samples;
  // false when it could not start, and after stop().
  virtual bool is_playing() = 0;
};

}  // namespace zantho
