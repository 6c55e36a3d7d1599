// A movie's sound on audio stream 8192: prepared while the movie opens,
// started with its first picture, cut when it stops.
#pragma once

namespace zantho {

class Soundtrack {
 public:
  virtual ~Soundtrack() = default;
  // Starts playing; called once, when the first picture is shown.
  virtual void start() = 0;
  // Cuts the sound and releases the stream. Safe to call more than once.
  virtual void stop() = 0;
};

}  // namespace zantho
