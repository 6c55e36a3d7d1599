// Volume conversions of the mixer: -60 dB is its silence.
#pragma once

#include <cmath>

namespace zantho::mixer {

constexpr double kSilenceDb = -60.0;

// Linear amplitude to decibels; 0 and below become the mixer's silence.
inline double amplitude_to_db(double v) { return v > 0 ? 20.0 * std::log10(v) : kSilenceDb; }

inline double db_to_amplitude(double db) { return db <= kSilenceDb ? 0.0 : std::pow(10.0, db / 20.0); }

}  // namespace zantho::mixer
