// Process-wide GPU memory counters, for diagnostics only.
#pragma once

#include <atomic>
#include <cstdint>

namespace zantho::render::mem_stats {

inline std::atomic<uint64_t> TEXTURES{0};
inline std::atomic<uint64_t> TEXTURE_BYTES{0};
inline std::atomic<uint64_t> TEXTURES_MADE{0};
inline std::atomic<uint64_t> TEXTURE_WRITES{0};
inline std::atomic<uint64_t> TARGETS{0};
inline std::atomic<uint64_t> TARGET_BYTES{0};

}  // namespace zantho::render::mem_stats
