// Full-screen movies: Movie (and MoviePlay, the older dialect's name for it)
// starts one, MovieState tests it, MovieStop ends it. No failure reaches the
// script: a movie that cannot be started answers Nil.
#include <algorithm>
#include <optional>
#include <string>

#include "base/logger.hpp"
#include "movie/movie_candidates.hpp"
#include "syscalls/families.hpp"
#include "world/game_data.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::syscalls::movie";

Result<Variant> movie_play(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_text()) return Variant();
  const std::string path(args[0].text());
  // Without a flag the movie is a layer effect and plays without sound.
  const bool layer_effect = args[1].is_nil();
  ZLOG_INFO(kTarget, "MoviePlay: path={} flag={} is_layer_effect={}", path, args[1].debug(), layer_effect);
  ZLOG_INFO(kTarget, "Movie: path=\"{}\" layer_effect={}", path, layer_effect);
  const uint32_t scale = std::max<uint32_t>(uint32_t(world.window.scale_factor), 1u);
  std::optional<Error> why;
  for (const std::string& candidate : movie_candidates(path)) {
    MovieOpenRequest request{normalize_movie_path(candidate), world.files,
                             layer_effect ? nullptr : world.audio, world.window.width / scale,
                             world.window.height / scale, layer_effect};
    auto started = world.movie.start(request, world.motion);
    if (started.ok()) return Variant::boolean(true);
    ZLOG_DEBUG(kTarget, "Movie: start failed for {} (orig {}): {}", request.path, path, started.error().to_string());
    // A candidate that is merely absent says less than one that was found and refused.
    if (!why || (why->kind() == ZanthoError::NotFound && started.error().kind() != ZanthoError::NotFound))
      why = started.error();
  }
  if (why) ZLOG_WARN(kTarget, "Movie {} not played: {}", path, why->to_string());
  return Variant();
}

Result<Variant> movie_state(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) return Variant();
  switch (args[0].as_int()) {
    case 0:
      return Variant::boolean(world.movie.playing());
    case 1:
      return Variant::boolean(!world.movie.has_source());
    default:
      return Variant();
  }
}

Result<Variant> movie_stop(GameData& world, const SyscallArgs&) {
  world.movie.stop(world.motion);
  world.vm_paused_flag = false;
  return Variant();
}

const SyscallEntry kEntries[] = {
    entry<movie_play>("Movie"), entry<movie_play>("MoviePlay"), entry<movie_state>("MovieState"),
    entry<movie_stop>("MovieStop"),
};

}  // namespace

std::span<const SyscallEntry> movie_syscalls() { return kEntries; }

}  // namespace zantho
