/*
 * Drives the one movie the world plays. start opens a MovieSource and builds a group primitive
 * under primitive 0 holding a sprite that draws the movie picture slot. tick moves each new due
 * picture into that slot and hands the buffer it replaces back to the source. When the movie
 * finishes, or on stop, both primitives are hidden and unlinked and the source is stopped. Every
 * caller of hide clears playing_ and has_audio_ first.
 */
#include "movie/video_player_manager.hpp"

#include "movie/movie_open.hpp"

namespace zantho {

// Only the source is stopped here; the primitives are left as they are.
VideoPlayerManager::~VideoPlayerManager() {
  if (source_) source_->stop();
}

void VideoPlayerManager::hide(MotionManager& motion) {
  PrimManager& prims = motion.prim_manager;
  prims.prim(kMovieSpritePrim).draw_flag = false;
  prims.prim(kMovieGroupPrim).draw_flag = false;
  prims.unlink_prim(kMovieSpritePrim);
  prims.unlink_prim(kMovieGroupPrim);
  // source_ is moved out before stop(), so it is null afterwards and a second hide does not stop
  // it again.
  if (auto source = std::move(source_)) source->stop();
}

Status VideoPlayerManager::start(const MovieOpenRequest& request, MotionManager& motion) {
  // A playing movie is hidden and its source stopped before the new one opens, so both are
  // released even when the open below fails and returns early.
  if (playing_) {
    playing_ = false;
    has_audio_ = false;
    hide(motion);
  }
  MovieOpenOptions options;
  options.files = &request.files;
  options.path = request.path;
  // no_audio overrides a given audio manager: the options then carry none, and open_movie gets
  // false as its second argument.
  options.audio = request.no_audio ? nullptr : request.audio;
  options.target_width = request.target_width;
  options.target_height = request.target_height;
  options.decoders = decoders_;
  options.wait_for_pictures = wait_for_pictures_;
  ZANTHO_TRY(auto source, open_movie(options, !request.no_audio));
  playing_ = true;
  has_audio_ = !request.no_audio;
  // Any source still held is stopped before it is replaced.
  if (source_) source_->stop();
  source_ = std::move(source);

  PrimManager& prims = motion.prim_manager;
  prims.prim_init_with_type(kMovieGroupPrim, PrimType::PrimTypeGroup);
  {
    Prim& g = prims.prim(kMovieGroupPrim);
    g.x = 0;
    g.y = 0;
    g.z = 0x7FFF;
    g.draw_flag = true;
  }
  prims.prim_init_with_type(kMovieSpritePrim, PrimType::PrimTypeSprt);
  {
    Prim& s = prims.prim(kMovieSpritePrim);
    s.texture_id = -2;
    s.u = 0;
    s.v = 0;
    s.x = 0;
    s.y = 0;
    s.w = int16_t(uint16_t(request.target_width));
    s.h = int16_t(uint16_t(request.target_height));
    s.alpha = 255;
    s.blend = false;
    s.z = 0x7FFF;
    s.draw_flag = true;
  }
  // The sprite goes into the group and the group goes under primitive 0; hide unlinks both in the
  // same pairing.
  ZANTHO_CHECK(prims.set_prim_group_in(kMovieGroupPrim, kMovieSpritePrim));
  ZANTHO_CHECK(prims.set_prim_group_in(0, kMovieGroupPrim));
  // A tick with zero elapsed time shows at once whatever picture the source already has due.
  return tick(motion, std::chrono::microseconds{0});
}

Status VideoPlayerManager::tick(MotionManager& motion, std::chrono::microseconds elapsed) {
  if (!playing_) return ok_status();
  if (!source_) {
    playing_ = false;
    has_audio_ = false;
    return ok_status();
  }
  ZANTHO_TRY(auto picture, source_->next_frame(elapsed));
  // With no picture, the slot keeps the one it already shows.
  if (picture) {
    const uint32_t w = picture->width, h = picture->height;
    GraphBuff& slot = motion.graphs[kMovieGraphId];
    ZANTHO_CHECK(GraphBuff::validate_raw_rgba_size(picture->rgba.size(), w, h, w, h, 0, 0));
    // The picture it replaces goes back to the source to be filled again.
    std::vector<uint8_t> replaced;
    // A buffer is taken back only from a slot loaded as raw RGBA; otherwise recycle gets an empty
    // vector.
    if (slot.image && slot.load_kind == GraphBuffLoadKind::RawRgba) replaced = std::move(slot.image->pixels);
    ZANTHO_CHECK(slot.load_from_owned_rgba(std::move(picture->rgba), w, h, w, h, 0, 0, 0.0f));
    source_->recycle(std::move(replaced));
    PrimManager& prims = motion.prim_manager;
    // Every sprite drawing from the movie slot is marked changed, not only the movie's own sprite;
    // id 0 is skipped.
    for (int16_t id = 1; id < int16_t(kPrimCount); ++id) {
      Prim& p = prims.prim(id);
      if (p.typ == PrimType::PrimTypeSprt && p.texture_id == int16_t(kMovieGraphId)) p.set_changed();
    }
  }
  // Finishing is checked after the upload, so a picture that arrives on the last tick is still
  // loaded before the primitives are hidden.
  ZANTHO_TRY(bool finished, source_->is_finished());
  if (finished) {
    playing_ = false;
    has_audio_ = false;
    hide(motion);
  }
  return ok_status();
}

void VideoPlayerManager::stop(MotionManager& motion) {
  playing_ = false;
  has_audio_ = false;
  hide(motion);
}

}  // namespace zantho
