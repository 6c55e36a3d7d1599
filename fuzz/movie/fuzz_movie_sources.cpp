// Hostile movie files through the movie player's sources, as a game would play
// them: the first byte picks the kind (MPEG or ASF), the rest is the file. The
// pictures are pulled until the movie ends; nothing may hang or crash.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/vfs.hpp"
#include "movie/movie_open.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zantho;
  if (size < 1) return 0;
  const char* name = data[0] & 1 ? "movie.wmv" : "movie.mpg";
  Vfs files;
  files.add_override(name, std::vector<uint8_t>(data + 1, data + size));
  MovieOpenOptions options;
  options.files = &files;
  options.path = name;
  options.target_width = 32;
  options.target_height = 24;
  options.wait_for_pictures = true;
  auto source = open_movie(options, false);
  if (!source.ok()) return 0;
  for (int i = 0; i < 400; ++i) {
    auto picture = (*source)->next_frame(std::chrono::milliseconds(40));
    if (!picture.ok()) break;
    auto finished = (*source)->is_finished();
    if (!finished.ok() || *finished) break;
  }
  (*source)->stop();
  return 0;
}
