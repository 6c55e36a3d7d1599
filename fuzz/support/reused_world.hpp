// One world for a whole fuzzing run. A fresh GameData costs far more than a
// short script (thousands of picture slots and primitives, the read-text table),
// so the targets that drive the world build it once and put it back to its
// initial state after every input: no input sees what the one before left.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "audio/mixer_backend.hpp"
#include "syscalls/syscall_table.hpp"
#include "world/game_data.hpp"

namespace zantho::fuzz {

class ReusedWorld {
 public:
  // The world as the targets start it: a 640x480 window at scale 1, sound mixed
  // by hand (no output thread), and `files` as every game file.
  GameData& fresh(std::shared_ptr<const GameFileReader> files) {
    if (!world_) {
      world_ = std::make_unique<GameData>(std::make_unique<MixerBackend>(nullptr, manual_mixing()));
      pristine_motion_ = world_->motion;
      pristine_fonts_ = world_->fonts;
    } else if (in_use_) {
      put_back();
    }
    in_use_ = true;
    GameData& w = *world_;
    w.syscalls = &SYSCALL_TBL();
    w.window.width = 640;
    w.window.height = 480;
    w.window.scale_factor = 1.0;
    w.set_game_files(std::move(files));
    return w;
  }

  // A visual state as a new MotionManager has it, in the storage of the last
  // one: the target that restores saved state reuses its memory. It is put back
  // with the world, so only a second call within one input copies it again.
  MotionManager& fresh_motion_manager() {
    if (!spare_motion_) spare_motion_ = std::make_unique<MotionManager>(pristine_motion_);
    else if (spare_in_use_) *spare_motion_ = pristine_motion_;
    spare_in_use_ = true;
    return *spare_motion_;
  }

  // Puts everything back at the end of an input, so that what an input allocates
  // is freed within it (the fuzzer's leak check counts per input).
  void put_back() {
    reset(*world_);
    world_->set_game_files(nullptr);
    if (spare_in_use_) *spare_motion_ = pristine_motion_;
    spare_in_use_ = false;
    in_use_ = false;
  }

 private:
  static mixer::MixerSettings manual_mixing() {
    mixer::MixerSettings s;
    s.output = mixer::MixerSettings::Output::Manual;
    s.decode_on_threads = false;
    return s;
  }

  template <class T, class... Args>
  static void renew(T& member, Args&&... args) {
    std::destroy_at(&member);
    std::construct_at(&member, std::forward<Args>(args)...);
  }

  // Every member of GameData, in its order, back to what the constructor gives.
  // A member added to GameData is added here too.
  void reset(GameData& w) {
    // The backend is kept; the players' channels start over.
    renew(w.se, w.audio);
    renew(w.bgm, w.audio);
    w.motion = pristine_motion_;
    renew(w.requests);
    renew(w.timers);
    renew(w.window);
    w.flags.clear();
    renew(w.input);
    renew(w.save);
    renew(w.files);
    w.cursors.clear();
    renew(w.pending_scene);
    w.fonts = pristine_fonts_;
    renew(w.history);
    renew(w.movie);
    w.forced_frame_duration.reset();
    w.frame_count = 0;
    w.last_frame_duration = {};
    w.last_frame_time = GameData::Clock::now();
    w.render_flag = 0;
    w.exit_thread = 0;
    w.current_thread_id = 0;
    w.current_cursor_id = 0;
    w.is_first_frame = true;
    w.close_immediate = true;
    w.exit_mode_flag = false;
    w.exit_requested = false;
    w.exit_ready = false;
    w.single_thread = false;
    w.vm_paused_flag = false;
    w.script_stopped = false;
    w.nls = Nls::ShiftJIS;
    w.music_playing = {};
  }

  std::unique_ptr<GameData> world_;
  bool in_use_ = false;
  MotionManager pristine_motion_;
  std::optional<FontEnumerator> pristine_fonts_;
  std::unique_ptr<MotionManager> spare_motion_;
  bool spare_in_use_ = false;
};

}  // namespace zantho::fuzz
