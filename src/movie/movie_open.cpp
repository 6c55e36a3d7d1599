/*
 * Picks a movie's decoding path from its extension, after the path passes the game path checks.
 * The options go unchanged to the MPEG, ASF or MP4 opener.
 */
#include "movie/movie_open.hpp"

#include "base/logger.hpp"
#include "files/vfs_path.hpp"
#include "movie/mp4_playback.hpp"
#include "movie/wmv_playback.hpp"

namespace zantho {

MovieKind movie_kind_of(std::string_view path) {
  const std::string name = game_relative_path(path);
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a directory, so "movies.old/intro" has no extension and
  // is taken as MP4.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return MovieKind::Mp4;
  const std::string ext = ascii_lower(std::string_view(name).substr(dot + 1));
  if (ext == "wmv" || ext == "asf") return MovieKind::Asf;
  for (const char* e : {"mpg", "mpeg", "m2v", "vob", "dat", "ts", "ps"})
    if (ext == e) return MovieKind::Mpeg;
  return MovieKind::Mp4;
}

Result<std::unique_ptr<MovieSource>> open_movie(MovieOpenOptions options, bool wants_audio) {
  const std::string relative = game_relative_path(options.path);
  // An empty path, or one the game path check refuses, fails before any file is opened.
  if (relative.empty() || !is_safe_game_path(relative))
    return Error(ZanthoError::InvalidArgument, "invalid movie path: " + options.path);
  // This only warns; the movie still opens, and without an AudioManager the openers make no
  // soundtrack.
  if (wants_audio && !options.audio)
    ZLOG_WARN("zantho::movie::movie_open", "Movie audio decode skipped: no AudioManager");
  switch (movie_kind_of(options.path)) {
    case MovieKind::Mpeg:
      return open_mpeg_playback(options);
    case MovieKind::Asf:
      return open_wmv_playback(options);
    case MovieKind::Mp4:
      return open_mp4_playback(options);
  }
  // This is reached only for a MovieKind value outside the three named ones.
  return Error(ZanthoError::Unsupported, "unknown movie kind");
}

}  // namespace zantho
