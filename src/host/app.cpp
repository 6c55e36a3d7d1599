/*
 * Drives one running game for a host. create loads the script, builds the shared world with its
 * audio, files and saves, sets up the GPU surface, and starts the VM worker thread; host_step then
 * runs one frame at a time. Each step times the frame, sends the elapsed milliseconds to the VM,
 * advances recorded audio, updates scenes, window and cursor, and renders and presents. The world
 * is shared with the VM thread through SharedWorld, whose read and write locks guard each access.
 * Two built-in screens, quit confirmation and save/load list, take host input first and pause the
 * game while open.
 */
#include "host/app.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "storage/std_storage.hpp"
#include "render/frame_dump.hpp"
#include "render/thumbnail.hpp"
#include "render/present.hpp"
#include "vm/global.hpp"
#include "world/global_save.hpp"
#include "syscalls/syscall_table.hpp"
#include "syscalls/utils.hpp"
#include "syscalls/legacy_state.hpp"
#include "syscalls/save_load.hpp"
#include "text/storage_font_directory.hpp"
#include "input/touch_mapping.hpp"
#include "world/scene_update.hpp"
#include "world/save_state_record.hpp"
#include "base/trace.hpp"
#include "base/wall_time.hpp"
#include "base/logger.hpp"
#include "audio/mixer_backend.hpp"

namespace zantho {
namespace {
constexpr const char* kTarget = "zantho::host::app";

// The world's audio backend: the host's sound device, or a mixer the host
// advances frame by frame (recorded to a file when the surface names one).
Result<std::unique_ptr<GameData>> make_world_audio(const HostSurface* surface,
                                                   std::unique_ptr<FrameAudioRecorder>& frame_audio);

// Without a surface the world gets default game data. With one, the movie decoders come from the
// surface and make_world_audio chooses the audio.
Result<std::unique_ptr<GameData>> make_world(const HostSurface* surface,
                                             std::unique_ptr<FrameAudioRecorder>& frame_audio) {
  if (!surface) return std::make_unique<GameData>();
  ZANTHO_TRY(auto world, make_world_audio(surface, frame_audio));
  world->movie.set_decoders(surface->movie_decoders);
  // Frames that do not follow a wall clock wait for a due picture instead of skipping it.
  world->movie.set_wait_for_pictures(surface->audio == HostSurface::Audio::Frames);
  return world;
}

// Unless the surface's audio mode is Frames, the mixer drives the device itself. In Frames mode
// output is manual and decoding stays off worker threads, so the mixer advances only through the
// recorder placed in frame_audio. A WAV writer at the mixer's sample rate is added only when
// audio_out names a file.
Result<std::unique_ptr<GameData>> make_world_audio(const HostSurface* surface,
                                                   std::unique_ptr<FrameAudioRecorder>& frame_audio) {
  mixer::MixerSettings settings;
  settings.device = surface->audio_device;
  if (surface->audio != HostSurface::Audio::Frames)
    return std::make_unique<GameData>(std::make_unique<MixerBackend>(surface->sound_decoders, settings));
  settings.output = mixer::MixerSettings::Output::Manual;
  settings.decode_on_threads = false;
  auto backend = std::make_unique<MixerBackend>(surface->sound_decoders, settings);
  std::unique_ptr<WavFileWriter> out;
  if (!surface->audio_out.empty()) {
    // A WAV file that cannot be created makes world creation fail.
    ZANTHO_TRY(out, WavFileWriter::create(surface->audio_out, backend->mixer().sample_rate()));
  }
  frame_audio = std::make_unique<FrameAudioRecorder>(backend->mixer(), std::move(out));
  return std::make_unique<GameData>(std::move(backend));
}
}  // namespace

// Order matters: logging is set up from the script's config before anything logs. The world must
// exist before files, saves, GPU and globals are attached. The VM is spawned near the end with the
// parser moved into it, so the parser is not used after that.
Result<std::unique_ptr<App>> App::create(const AppCreateParams& params) {
  std::filesystem::path base = boot::app_base_path(params.game_root);
  ZANTHO_TRY(auto script, boot::load_script(base, params.nls));
  auto [vw, vh] = script.parser.screen_size();

  std::unique_ptr<App> app(new App());
  app->config_ = boot::app_config(script.parser.title, vw, vh);
  logger::init_logging(app->config_.engine_level, app->config_.base_level);
  ZLOG_INFO(kTarget, "Starting the app");
  // A quit request left over from an earlier engine in this process is not ours.
  reset_exit_dialog_state();
  reset_legacy_state();

  app->title_ = script.parser.title;
  ZANTHO_TRY(auto world_data, make_world(params.surface, app->frame_audio_));
  app->world_ = std::make_shared<SharedWorld>(std::move(world_data));
  app->surface_ = params.surface;
  // Zero sizes become 1, and a native scale that is not a positive finite number becomes 1.0, so
  // later divisions and scaling stay defined.
  app->surface_width_ = std::max(params.width_px, 1u);
  app->surface_height_ = std::max(params.height_px, 1u);
  app->native_scale_ = std::isfinite(params.native_scale) && params.native_scale > 0 ? params.native_scale : 1.0;
  app->virtual_width_ = vw;
  app->virtual_height_ = vh;

  GameData& world = *app->world_->data;
  world.syscalls = &SYSCALL_TBL();
  if (!world.fonts) return Error("MSGOTHIC.TTF must be valid");
  // The game's files: packs and loose files below the base folder.
  auto storage = StdDir::create(base.string());
  auto vfs = Vfs::from_dir(params.nls, storage);
  // A bad pack is only logged, so this fails only when the game folder cannot be listed.
  if (!vfs) return std::move(vfs).error();
  world.files = std::move(*vfs);
  // Saves live in the game folder's "save" folder, through the same storage.
  world.save.set_storage(storage);
  world.save.remove_stale_temporaries();
  world.render_flag = 1;
  if (!params.surface) return Error("no surface to draw on");
  ZANTHO_CHECK(app->setup_gpu(*params.surface));
  // Pictures are limited to the GPU's largest texture side.
  world.motion.max_picture_side = app->gpu_surface_->device().max_texture_size();
  {
    auto globals = lock_globals();
    // After init, every global of both kinds is set to an empty Variant.
    globals->init(script.parser.non_volatile_global_count, script.parser.volatile_global_count);
    uint16_t total = uint16_t(script.parser.non_volatile_global_count + script.parser.volatile_global_count);
    for (uint32_t k = 0; k < total; ++k) globals->set(uint16_t(k), Variant());
  }
  // Custom faces from the game's font folder; a failed scan leaves the embedded faces.
  if (auto scanned = world.fonts->init_fontface(StorageFontDirectory(StdDir::create(base.string()), base.string()));
      !scanned.ok()) {
    ZLOG_ERROR(kTarget, "Failed to scan font directory: {}", scanned.error().to_string());
  }
  // The built-in screens draw with the first embedded face.
  app->exit_ui_ = std::make_unique<screens::ExitConfirmUi>(world.fonts->get_font(-2));
  app->list_ui_ = std::make_unique<screens::LegacySaveLoadUi>(world.fonts->get_font(-2));
  // A global save it cannot use is logged by the load, with where it was kept.
  (void)load_global_savedata(world);

  ThreadManager threads;
  // Thread 0 starts at the script's entry point.
  threads.thread_start(0, script.parser.entry_point);
  world.nls = script.parser.nls;
  world.cursors.clear();
  // Set when any syscall the script declares is named ConfigEtc.
  for (const auto& sc : script.parser.syscalls)
    if (sc.name == "ConfigEtc") app->has_config_etc_ = true;

  ZANTHO_TRY(app->vm_, VmWorker::spawn(app->world_, std::move(script.parser), std::move(threads)));
  app->scenes_ = std::make_unique<SceneMachine>(std::make_unique<TesskaScene>());
  // setup runs after scenes_ exists, since it applies the Start phase.
  app->setup();
  return app;
}

// The surface is made at the requested size, but its actual size, at least 1 on each side,
// replaces surface_width_ and surface_height_. The renderer works at the script's virtual size.
Status App::setup_gpu(const HostSurface& host) {
  if (!host.make_surface) return Error("the host gave no way to make a surface");
  ZANTHO_TRY(gpu_surface_, host.make_surface(surface_width_, surface_height_, title_));
  // A window has the size the user gives it; the engine follows.
  surface_width_ = std::max(gpu_surface_->width(), 1u);
  surface_height_ = std::max(gpu_surface_->height(), 1u);
  auto renderer = FrameRenderer::create(gpu_surface_->device(), virtual_width_, virtual_height_);
  if (!renderer) return std::move(renderer).error().context("render set-up");
  renderer_ = std::move(*renderer);
  ZLOG_INFO(kTarget, "GPU: {}, surface {}x{}, virtual {}x{}", gpu_surface_->device().renderer_name(),
            surface_width_, surface_height_, virtual_width_, virtual_height_);
  return ok_status();
}

// Sets the window state and runs the scene Start phase under the write lock, then picks a cursor.
// A current cursor id that exists is kept. Otherwise cursor 1 is used and restarted if it exists;
// if not, the id becomes 0 and custom_cursor becomes 0.
void App::setup() {
  auto lock = world_->write();
  GameData& world = *world_->data;
  world.window.scale_factor = 1.0;
  world.window.warp_pending = false;
  world.window.cursor_visible = 2;
  world.window.custom_cursor = 0xFF;
  world.window.width = std::max(virtual_width_, 1u);
  world.window.height = std::max(virtual_height_, 1u);
  scenes_->apply_scene_action(SceneMachine::Phase::Start, world, world.pending_scene);
  if (world.current_cursor_id != 0 && world.cursors.contains(world.current_cursor_id)) return;
  if (auto it = world.cursors.find(1); it != world.cursors.end()) {
    world.current_cursor_id = 1;
    it->second.restart();
  } else {
    world.current_cursor_id = 0;
    world.window.custom_cursor = 0;
  }
}

// Saves are flushed first, while the VM and the world still exist. The VM thread is stopped next,
// and then the frame recorder is finished and dropped; a finish error is only logged.
App::~App() {
  // Only a game that started has anything to keep. The VM thread waits for its
  // next event between frames, so the world is quiet here.
  if (world_ && vm_ && !global_save_written_) (void)finish_saves();
  // Stop the VM thread before the world goes away.
  vm_.reset();
  if (frame_audio_) {
    if (auto done = frame_audio_->finish(); !done.ok())
      ZLOG_ERROR(kTarget, "audio output: {}", done.error().to_string());
    frame_audio_.reset();
  }
}

// Flushes pending slot writes and writes the global save at most once per App, guarded by
// global_save_written_. Returns the number of slot writes that failed. It takes the write lock
// itself, so callers must not already hold a world lock.
uint32_t App::finish_saves() {
  auto lock = world_->write();
  GameData& world = *world_->data;
  (void)world.save.finish_writes();
  if (vm_ && !global_save_written_) {
    global_save_written_ = true;
    if (auto saved = save_global_savedata(world); !saved.ok())
      ZLOG_ERROR(kTarget, "Failed to save global savedata on exit: {}", saved.error().to_string());
  }
  return world.save.failed_writes();
}

// Returns min(native, max(fit, 1)), with native at least 1. Example: surface 1920x1080 and virtual
// 800x600 give fit = min(2.4, 1.8) = 1.8, so native 2 gives 1.8 and native 1.5 gives 1.5. A
// surface smaller than the virtual size gives 1.
float App::current_hidpi_scale() const {
  float fit = std::min(float(surface_width_) / float(std::max(virtual_width_, 1u)),
                       float(surface_height_) / float(std::max(virtual_height_, 1u)));
  float native = float(native_scale_);
  native = (std::isnan(native) || std::isinf(native)) ? 1.0f : std::max(native, 1.0f);
  if (std::isnan(fit) || std::isinf(fit)) return native;
  return std::min(native, std::max(fit, 1.0f));
}

// Returns 1 when the game should end (exit requested and ready, script stopped, or VM thread
// dead), and 0 after a frame has run. A nonzero ms forces that frame's duration in place of the
// wall clock.
uint32_t App::host_step(uint32_t ms) {
  {
    auto lock = world_->read();
    const GameData& world = *world_->data;
    if ((world.exit_mode_flag && world.exit_ready) || world.script_stopped) return 1;
  }
  // The VM's end is logged once; every later step just returns 1.
  if (vm_->died()) {
    if (!vm_death_reported_) {
      ZLOG_ERROR(kTarget, "the VM thread has ended; the game cannot go on");
      vm_death_reported_ = true;
    }
    return 1;
  }
  if (ms != 0) {
    auto lock = world_->write();
    world_->data->forced_frame_duration = std::chrono::milliseconds(ms);
  }
  // Per frame: VM events, recorded audio, scene updates, window and cursor requests, the pending
  // scene swap, then rendering.
  NextFrame frame = next_frame();
  if (frame.dissolve_finished) vm_->send_dissolve_done_sync();
  vm_->send_frame_ms_sync(frame.ms);
  advance_frame_audio(frame.ms);
  finish_frame();
  apply_window_mode_requests();
  update_cursor();
  {
    auto lock = world_->write();
    GameData& world = *world_->data;
    scenes_->apply_scene_action(SceneMachine::Phase::SwapPending, world, world.pending_scene);
  }
  // A failed render is only logged and the step still returns 0, so one bad frame does not end the
  // game.
  if (auto rendered = render_frame(); !rendered.ok())
    ZLOG_ERROR(kTarget, "host_step: render_frame failed: {}", rendered.error().to_string());
  // A barrier, not a critical section: the step returns only once nobody else
  // (the VM thread finishing its reply) still holds the world.
  { auto lock = world_->write(); }
  return 0;
}

// Takes the host-side requests, then updates frame timing and pause state under one write lock.
// Reports the frame's milliseconds and whether a dissolve has just ended.
App::NextFrame App::next_frame() {
  bool quit_request = take_pending_exit_dialog_request();
  const uint8_t list_request = take_pending_save_load_request();
  NextFrame out;
  const float scale = current_hidpi_scale();
  // A game that names ConfigEtc asks the player first.
  if (quit_request && has_config_etc_) {
    exit_ui_->open();
    // The request is consumed by the dialog, and only a Yes choice in take_exit_choice sets
    // exit_requested later.
    quit_request = false;
  }
  {
    auto lock = world_->write();
    GameData& world = *world_->data;
    if (quit_request && !world.close_immediate) world.exit_requested = true;
    world.motion.text_manager.set_render_scale(scale);

    world.frame_count += 1;
    auto now = GameData::Clock::now();
    // A forced duration from host_step applies to this frame only and is then cleared: a forced 16
    // ms gives 16 ms whatever the real time. Otherwise the wall-clock time since the last frame is
    // used.
    if (world.forced_frame_duration) {
      world.last_frame_duration = *world.forced_frame_duration;
      world.forced_frame_duration.reset();
    } else {
      world.last_frame_duration = now - world.last_frame_time;
    }
    world.last_frame_time = now;
    // Rounded up to whole milliseconds; the timers advance by this same value, and it is also the
    // value sent to the VM.
    out.ms = frame_ms_rounded_up(world.last_frame_duration);
    world.timers.advance(out.ms);
    world.input.frame_rollover();
    if (list_request != kLegacyRequestNone) {
      list_ui_->open(list_request == kLegacyRequestSave ? screens::LegacySaveLoadUi::kSave
                                                        : screens::LegacySaveLoadUi::kLoad,
                     world.save.current_slot);
      world.save.refresh_all_savedata(world.nls);
      set_legacy_save_load_menu_visible(true);
    }
    // The script waits while a built-in screen is open.
    if (list_ui_->is_open() && !legacy_save_load_menu_visible()) list_ui_->close();
    const bool paused_by_screen = builtin_screen_open();
    if (paused_by_screen) world.vm_paused_flag = true;
    const auto frame_time = std::chrono::duration_cast<std::chrono::microseconds>(world.last_frame_duration);
    // A movie error stops the movie and clears vm_paused_flag.
    if (auto shown = world.movie.tick(world.motion, frame_time); !shown.ok()) {
      ZLOG_ERROR(kTarget, "VideoPlayerManager::tick failed: {}", shown.error().to_string());
      world.movie.stop(world.motion);
      world.vm_paused_flag = false;
    }

    uint8_t kind = uint8_t(world.main_dissolve_type());
    bool second_running = world.motion.dissolve2.transitioning();
    // True when the main dissolve type drops from above 1 to 1 or below, or when the second
    // dissolve stops transitioning: type 3 last frame and 0 now gives true.
    out.dissolve_finished = (previous_dissolve_kind_ > 1 && kind <= 1) ||
                            (previous_second_dissolve_running_ && !second_running);
    previous_dissolve_kind_ = kind;
    previous_second_dissolve_running_ = second_running;
    world.current_thread_id = 0;
    // Any pause still set while no built-in screen is open is cleared here, so the pause lasts
    // only while a screen is open.
    if (world.vm_paused_flag && !paused_by_screen) world.vm_paused_flag = false;
  }
  last_frame_ms_ = float(out.ms);
  frames_rendered_ += 1;
  return out;
}

void App::advance_frame_audio(uint64_t ms) {
  if (!frame_audio_) return;
  // Milliseconds are capped at UINT32_MAX before they reach the recorder.
  if (auto done = frame_audio_->advance_ms(uint32_t(std::min<uint64_t>(ms, UINT32_MAX))); !done.ok()) {
    // A full disk ends the recording, not the game; sounds still advance.
    ZLOG_ERROR(kTarget, "audio output: {}; recording stops", done.error().to_string());
    frame_audio_->stop_writing();
  }
}

void App::finish_frame() {
  auto lock = world_->write();
  GameData& world = *world_->data;
  // The lip motions of the scene update follow the music channels.
  world.refresh_music_playing();
  // The game stands still under a built-in screen.
  if (!builtin_screen_open()) {
    scenes_->apply_scene_action(SceneMachine::Phase::Update, world, world.pending_scene);
    scenes_->apply_scene_action(SceneMachine::Phase::LateUpdate, world, world.pending_scene);
  }
  world.current_thread_id = 0;
}

// Takes the pending mode request under the lock and acts on it outside the lock. Mode 1 becomes
// full screen, and mode 2 logs a warning; 2 and every other value become windowed.
void App::apply_window_mode_requests() {
  std::optional<uint32_t> mode;
  {
    auto lock = world_->write();
    WindowState& window = world_->data->window;
    if (window.mode_request_pending) mode = window.requested_mode;
    window.mode_request_pending = false;
  }
  // Without a window, taking the request is all.
  WindowControl* control = surface_ ? surface_->window.get() : nullptr;
  if (!mode || !control) return;
  if (*mode == 2)
    ZLOG_WARN(kTarget, "WindowMode(-1): exact exclusive mode is unavailable during apply; restoring windowed mode");
  control->set_mode(*mode == 1 ? WindowControl::Mode::FullScreen : WindowControl::Mode::Windowed);
}

// Swapping 2 into cursor_visible reads the script's request and clears it in one step. 2 means no
// request, 1 shows the cursor and any other value hides it. A warp is converted to points and
// consumed even without a window. The window calls are made after the lock is released.
void App::update_cursor() {
  WindowControl* control = surface_ ? surface_->window.get() : nullptr;
  std::optional<PixelPoint> warp;
  uint8_t visible = 2;
  {
    auto lock = world_->write();
    GameData& world = *world_->data;
    if (auto it = world.cursors.find(world.current_cursor_id); it != world.cursors.end()) it->second.update();
    if (world.window.warp_pending) warp = input_surface().to_points(world.window.warp_x, world.window.warp_y);
    world.window.warp_pending = false;
    // A window takes the visibility request; without one it stays as the script set it.
    if (control) std::swap(visible, world.window.cursor_visible);
  }
  if (!control) return;
  if (visible != 2) control->show_cursor(visible == 1);
  if (warp) control->warp_cursor(warp->x, warp->y);
}

// Writes a due prepared save, notes whether a capture is due, and updates the built-in screens. It
// then reads back the previous frame if capturing, and traces and draws the virtual frame. Next
// come the optional dump and the letterboxed present with the screens as overlays. Last, it
// finishes the capture and presents the surface.
Status App::render_frame() {
  render::RenderDevice& device = gpu_surface_->device();
  ZANTHO_CHECK(renderer_->set_hidpi_scale(device, current_hidpi_scale()));

  SaveCapture capture = SaveCapture::None;
  {
    auto lock = world_->write();
    GameData& world = *world_->data;
    // Errors are logged by the save manager, which drops the request.
    (void)world.save.write_prepared_if_due(world.nls);
    capture = world.save.capture_due();
    const uint32_t sw = gpu_surface_->width(), sh = gpu_surface_->height();
    if (auto st = list_ui_->update(device, world.save, virtual_width_, virtual_height_, sw, sh); !st)
      ZLOG_ERROR(kTarget, "save/load list: {}", st.error().to_string());
    if (auto st = exit_ui_->update(device, virtual_width_, virtual_height_, sw, sh); !st)
      ZLOG_ERROR(kTarget, "quit confirmation: {}", st.error().to_string());
  }
  // The save's picture is the frame drawn last time, still in the target.
  std::vector<uint8_t> captured;
  // Sizes are taken before render_virtual draws over the target, so they match the read-back
  // bytes.
  const uint32_t captured_w = std::max(renderer_->target().texture_width(), 1u);
  const uint32_t captured_h = std::max(renderer_->target().texture_height(), 1u);
  if (capture != SaveCapture::None) {
    ZANTHO_TRY(captured, renderer_->target().read_back_rgba8(device));
  }

  {
    auto lock = world_->write();
    GameData& world = *world_->data;
    const TraceConfig& tc = trace::config();
    // An interval of 0 traces every frame; 10 traces frames 10, 20, 30 by frames_rendered_.
    if (tc.has(trace::kPrimTree) && (tc.prim_tree_every == 0 || frames_rendered_ % tc.prim_tree_every == 0)) {
      const std::string header = fmt::format("prim_tree frame={}", frames_rendered_);
      const std::string tree = world.motion.prim_manager.debug_dump_tree(
          static_cast<int16_t>(world.motion.prim_manager.custom_root), tc.prim_tree_max_nodes, tc.prim_tree_max_depth);
      ZLOG_INFO(trace::kTarget, "=== {} ===\n{}\n=== /{} ===", header, tree, header);
    }
    if (tc.has(trace::kMotion) && (tc.motion_every == 0 || frames_rendered_ % tc.motion_every == 0)) {
      const std::string header = fmt::format("motion frame={}", frames_rendered_);
      ZLOG_INFO(trace::kTarget, "=== {} ===\n{}\n=== /{} ===", header,
                world.motion.debug_dump_motion_state(tc.motion_max), header);
    }
    const DissolveType kind = world.motion.dissolve.dissolve_type;
    if (tc.has(trace::kMotion) && (kind == DissolveType::Static || kind == DissolveType::ColoredFadeIn ||
                                   kind == DissolveType::ColoredFadeOut)) {
      ZLOG_INFO(trace::kTarget, "Global dissolve alpha: {}", world.motion.dissolve.alpha);
    }
    GpuPrimRenderer& prims = renderer_->prims();
    prims.prev_frame_used = false;
    prims.trace_prims = tc.has(trace::kRender);
    // The VM thread waits for the next frame event, so holding the lock through
    // the draw list costs nothing.
    ZANTHO_CHECK(renderer_->render_virtual(device, world.motion, world.game_files()));
  }

  if (frame_dump::wanted(frames_rendered_)) dump_frame();

  std::vector<render::SurfaceOverlay> overlays;
  if (auto o = list_ui_->overlay()) overlays.push_back(*o);
  if (auto o = exit_ui_->overlay()) overlays.push_back(*o);
  ZANTHO_CHECK(render::present_letterboxed(device, renderer_->target(), gpu_surface_->width(),
                                           gpu_surface_->height(), overlays));
  if (capture != SaveCapture::None) {
    ZANTHO_CHECK(finish_save_capture(capture, std::move(captured), captured_w, captured_h));
  }
  return gpu_surface_->present();
}

// Writes nothing when the read-back fails or returns fewer than w*h*4 bytes; 800x600 needs
// 1,920,000 bytes.
void App::dump_frame() {
  const auto path = frame_dump::path_for(frames_rendered_);
  const render::RenderTarget& target = renderer_->target();
  const uint32_t w = target.texture_width(), h = target.texture_height();
  auto bytes = target.read_back_rgba8(gpu_surface_->device());
  if (!bytes) {
    ZLOG_WARN(kTarget, "frame dump to {} failed: {}", path.string(), bytes.error().to_string());
    return;
  }
  if (bytes->size() < uint64_t{w} * h * 4) {
    ZLOG_WARN(kTarget, "frame dump: readback size mismatch");
    return;
  }
  if (auto st = frame_dump::write_png_rgba8(path, w, h, *bytes); !st) {
    ZLOG_WARN(kTarget, "frame dump failed: {}", st.error().to_string());
    return;
  }
  ZLOG_INFO(kTarget, "frame dumped to {}", path.string());
}

// Shrinks the captured RGBA frame to the save's thumbnail size, each side at least 1, and stamps
// the local time. It then captures the state record. A Prepare capture is stored as prepared and
// written if due; any other kind finalizes a slot write and clears the save request.
Status App::finish_save_capture(SaveCapture kind, std::vector<uint8_t> bytes, uint32_t width, uint32_t height) {
  auto lock = world_->write();
  GameData& world = *world_->data;
  SaveManager& save = world.save;
  const uint32_t tw = std::max(save.thumb_width, 1u), th = std::max(save.thumb_height, 1u);
  const std::vector<uint8_t> thumbnail = make_save_thumbnail(std::move(bytes), width, height, tw, th);
  const auto now = utils::file::local_wall_time();
  save.save_time = SaveTime{now.year, now.month, now.day, now.weekday, now.hour, now.minute};
  ZANTHO_TRY(const std::vector<uint8_t> state, capture_save_state_record(world));
  if (kind == SaveCapture::Prepare) {
    ZANTHO_CHECK(save.finalize_local_savedata_prepare(world.nls, tw, th, thumbnail, std::span<const uint8_t>(state)));
    return save.write_prepared_if_due(world.nls);
  }
  ZANTHO_CHECK(save.finalize_save_write(world.nls, tw, th, thumbnail, std::span<const uint8_t>(state)));
  // Queued for the slot writer (a failure is logged when collected): the request is done.
  save.save_requested = false;
  save.save_done = false;
  save.current_slot = -1;
  return ok_status();
}

// Input is mapped with the same sizes and native scale as rendering.
InputSurface App::input_surface() const {
  return InputSurface{native_scale_, surface_width_, surface_height_, virtual_width_, virtual_height_};
}

// A touch goes to the quit confirmation first, then the save/load list, then the game. A screen
// that consumed the touch or is still open keeps it from the game. The exit UI is handled before
// the world lock is taken, because take_exit_choice takes that lock itself.
void App::host_touch(int32_t phase, double x, double y) {
  const InputSurface s = input_surface();
  const PixelPoint p = s.to_pixels(x, y);
  if (exit_ui_->is_open()) {
    const bool consumed =
        exit_ui_->handle_touch(phase, p.x, p.y, s.surface_width, s.surface_height, s.virtual_width, s.virtual_height);
    take_exit_choice();
    if (consumed || exit_ui_->is_open()) return;
  }
  auto lock = world_->write();
  GameData& world = *world_->data;
  if (list_ui_->is_open()) {
    const bool consumed = list_ui_->handle_touch(phase, s.surface_width, s.surface_height, s.virtual_width,
                                                 s.virtual_height, p.x, p.y, world.save);
    take_list_choice(world);
    if (consumed || list_ui_->is_open()) return;
  }
  handle_touch(world.input, s, phase, x, y);
}

// Keys reach only the built-in screens; with neither open they are dropped.
void App::host_key(ScreenKey key) {
  if (exit_ui_->is_open()) {
    exit_ui_->handle_key(key);
    take_exit_choice();
    return;
  }
  if (!list_ui_->is_open()) return;
  auto lock = world_->write();
  GameData& world = *world_->data;
  list_ui_->handle_key(key, world.save);
  take_list_choice(world);
}

void App::take_exit_choice() {
  if (exit_ui_->take_choice() != screens::ExitConfirmUi::kYes) return;
  auto lock = world_->write();
  GameData& world = *world_->data;
  if (!world.close_immediate) world.exit_requested = true;
}

// In save mode the chosen slot becomes current_slot and a save is requested. In load mode the slot
// goes to request_menu_load. Without a choice nothing changes.
void App::take_list_choice(GameData& world) {
  const auto slot = list_ui_->take_choice();
  if (!slot) return;
  if (list_ui_->mode() == screens::LegacySaveLoadUi::kSave) {
    // The bytes prepared at SaveFile (or at the next render) go to the slot.
    world.save.current_slot = int32_t(*slot);
    world.save.save_requested = true;
    world.save.save_done = false;
  } else {
    request_menu_load(world, *slot);
  }
}

// Button 0 acts as a touch and button 1 as the right button; any other button is ignored.
void App::host_mouse_button_ios(int32_t button, int32_t phase, double x, double y) {
  if (button == 0) return host_touch(phase, x, y);
  if (button != 1) return;
  auto lock = world_->write();
  handle_right_button(world_->data->input, input_surface(), phase, x, y, builtin_screen_open());
}

void App::host_mouse_wheel_ios(int32_t delta, double x, double y) {
  auto lock = world_->write();
  handle_wheel(world_->data->input, input_surface(), delta, x, y, builtin_screen_open());
}

// Both sizes are kept at 1 or more and stored even when the GPU resize fails, which is only
// logged.
void App::resize(uint32_t width_px, uint32_t height_px) {
  surface_width_ = std::max(width_px, 1u);
  surface_height_ = std::max(height_px, 1u);
  if (auto st = gpu_surface_->resize(surface_width_, surface_height_); !st)
    ZLOG_ERROR(kTarget, "resize to {}x{} failed: {}", surface_width_, surface_height_, st.error().to_string());
}

void App::set_text_hidpi_enabled(bool enabled) {
  auto lock = world_->write();
  world_->data->motion.text_manager.set_hidpi_enabled(enabled);
}

}  // namespace zantho
