// The engine host object behind the C handle: the world, the VM thread, the
// scene, and the per-frame work of the frame loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/boot.hpp"
#include "host/host_surface.hpp"
#include "render/frame_renderer.hpp"
#include "input/touch_mapping.hpp"
#include "world/scene.hpp"
#include "world/game_data.hpp"
#include "host/vm_worker.hpp"
#include "audio/wav_recorder.hpp"
#include "screens/exit_confirm_ui.hpp"
#include "screens/legacy_save_load_ui.hpp"
#include "screens/screen_keys.hpp"

namespace zantho {

struct AppCreateParams {
  HostSurface* surface = nullptr;
  uint32_t width_px = 1;
  uint32_t height_px = 1;
  std::filesystem::path game_root;
  Nls nls = Nls::ShiftJIS;
  double native_scale = 1.0;
};

class App {
 public:
  static Result<std::unique_ptr<App>> create(const AppCreateParams& params);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // One frame; 1 once the game has ended, else 0.
  uint32_t host_step(uint32_t ms);
  void host_touch(int32_t phase, double x, double y);
  void host_mouse_button_ios(int32_t button, int32_t phase, double x, double y);
  void host_mouse_wheel_ios(int32_t delta, double x, double y);
  // Enter, Esc and the arrows reach the built-in screens; nothing else takes keys.
  void host_key(ScreenKey key);
  bool exit_confirm_open() const { return exit_ui_ && exit_ui_->is_open(); }
  bool save_list_open() const { return list_ui_ && list_ui_->is_open(); }
  void resize(uint32_t width_px, uint32_t height_px);
  void set_text_hidpi_enabled(bool enabled);

  // Finishes the slot files still being written and writes the global save
  // (which the destruction then does not write again); returns how many save
  // writes failed in the whole run.
  uint32_t finish_saves();

  float current_hidpi_scale() const;
  uint64_t frames_rendered() const { return frames_rendered_; }
  // The picture shown on the surface, tight RGBA8 rows, top row first.
  Result<std::vector<uint8_t>> read_surface() { return gpu_surface_->read_back_rgba8(); }
  uint32_t surface_width() const { return surface_width_; }
  uint32_t surface_height() const { return surface_height_; }
  std::shared_ptr<SharedWorld> world() const { return world_; }
  uint32_t virtual_width() const { return virtual_width_; }
  uint32_t virtual_height() const { return virtual_height_; }

 private:
  App() = default;
  struct NextFrame {
    uint64_t ms = 0;
    bool dissolve_finished = false;
  };
  NextFrame next_frame();
  void finish_frame();
  void apply_window_mode_requests();
  void update_cursor();
  Status render_frame();
  Status setup_gpu(const HostSurface& host);
  Status finish_save_capture(SaveCapture kind, std::vector<uint8_t> bytes, uint32_t width, uint32_t height);
  void dump_frame();
  InputSurface input_surface() const;
  void setup();
  void advance_frame_audio(uint64_t ms);
  bool builtin_screen_open() const { return exit_confirm_open() || save_list_open(); }
  // The quit screen's choice: YES raises the exit request unless close_immediate.
  void take_exit_choice();
  // The list's choice: a save into or a load from the chosen slot (world locked).
  void take_list_choice(GameData& world);

  AppConfig config_;
  std::string title_;
  std::shared_ptr<SharedWorld> world_;
  // Set when the surface asks for sound in step with the frames; renders from
  // the world's mixer, so it goes before the world.
  std::unique_ptr<FrameAudioRecorder> frame_audio_;
  std::unique_ptr<VmWorker> vm_;
  std::unique_ptr<SceneMachine> scenes_;
  HostSurface* surface_ = nullptr;
  // The drawable on the host's surface, then what draws into it (destroyed first).
  std::unique_ptr<render::HostSurface> gpu_surface_;
  std::unique_ptr<FrameRenderer> renderer_;
  std::unique_ptr<screens::ExitConfirmUi> exit_ui_;
  std::unique_ptr<screens::LegacySaveLoadUi> list_ui_;
  uint32_t surface_width_ = 1;
  uint32_t surface_height_ = 1;
  double native_scale_ = 1.0;
  uint32_t virtual_width_ = 640;
  uint32_t virtual_height_ = 480;
  uint64_t frames_rendered_ = 0;
  float last_frame_ms_ = 0;
  bool has_config_etc_ = false;
  uint8_t previous_dissolve_kind_ = 0;
  bool previous_second_dissolve_running_ = false;
  bool vm_death_reported_ = false;
  bool global_save_written_ = false;
};

}  // namespace zantho
