// The world: one heap record that owns every manager of a running game. The VM
// thread holds its write lock for a whole script pass; the frame loop takes it
// in short phases.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "audio/bgm_player.hpp"
#include "audio/se_player.hpp"
#include "vm/variant.hpp"
#include "files/game_files.hpp"
#include "text/history_manager.hpp"
#include "input/input_manager.hpp"
#include "visual/visual_state.hpp"
#include "saves/save_manager.hpp"
#include "files/vfs.hpp"
#include "audio/vfs_audio.hpp"
#include "world/scene.hpp"
#include "vm/thread_wrapper.hpp"
#include "world/timer_manager.hpp"
#include "world/syscaller.hpp"
#include "world/window.hpp"
#include "text_codec/text_codec.hpp"
#include "input/animated_cursor.hpp"
#include "movie/video_player_manager.hpp"
#include "vm/vm_runner.hpp"

namespace zantho {

class GameData final : public VmWorld {
 public:
  using Clock = std::chrono::steady_clock;

  // A world whose sounds cannot be decoded and play nowhere (a silent output).
  GameData();
  // The world over a given audio backend (a recording mixer, a test double).
  explicit GameData(std::unique_ptr<AudioBackend> audio_backend);
  GameData(const GameData&) = delete;
  GameData& operator=(const GameData&) = delete;
  ~GameData() override;

  // The interpreter's way to the host functions: looks the name up in the
  // table the host gave; an unknown name logs "Syscall {} not found" and gives Nil.
  Result<Variant> do_syscall(std::string_view name, std::vector<Variant> args) override;
  // Resolves a name in the table once: the handler, or nothing for a name the
  // table lacks (whose calls then go through do_syscall and its log).
  BoundSyscall bind_syscall(std::string_view name) override;
  const void* syscall_table_identity() const override { return syscalls; }
  // The process-wide table of host functions, handed in by the host.
  const SyscallTable* syscalls = nullptr;
  bool syscall_trace() const override;

  // VmWorld
  ThreadWrapper& thread_requests() override { return requests; }
  bool vm_paused() const override { return vm_paused_flag; }
  uint32_t main_dissolve_type() const override;
  void set_current_thread_id(uint32_t id) override { current_thread_id = id; }
  void release_text_slots(uint32_t thread) override;
  bool exit_mode() const override { return exit_mode_flag; }
  uint32_t exit_thread_id() const override { return exit_thread; }
  void set_exit_ready() override { exit_ready = true; }
  bool single_thread_mode() const override { return single_thread; }
  void script_ended() override { script_stopped = true; }
  bool vm_snapshot_wanted(bool at_start) const override;
  void store_vm_snapshot(ThreadManagerSnapshotV1 snapshot) override;
  std::optional<uint32_t> take_load_request() override;
  void carry_out_load(uint32_t slot, ThreadManager& threads, uint64_t code_end) override;

  // The game's files as the picture, mask and parts loaders read them: the mounted
  // file system, or a reader a test puts in its place.
  const GameFileReader& game_files() const { return game_files_ ? *game_files_ : vfs_reader_; }
  void set_game_files(std::shared_ptr<const GameFileReader> files) { game_files_ = std::move(files); }
  // The world's files as the audio backend opens them.
  const AudioVfs& audio_files() const { return audio_files_; }
  // Asks the music player which channels play, for this frame's lip motions.
  void refresh_music_playing();
  // Whether each of the four music channels plays (drives the lip motions).
  std::array<bool, 4> music_playing_slots() const { return music_playing; }
  // The window size over its integer scale factor (never 0): the virtual screen.
  uint32_t screen_width() const;
  uint32_t screen_height() const;

  // Sound comes before every other manager: the backend, then the two players
  // that share it.
  std::shared_ptr<AudioManager> audio;
  SePlayer se;
  BgmPlayer bgm;

  // Managers and records. The visual state comes first.
  MotionManager motion;
  ThreadWrapper requests;
  TimerManager timers;
  WindowState window;
  std::map<uint8_t, uint8_t> flags;  // byte index -> eight script flags
  InputManager input;
  SaveManager save;
  Vfs files;
  std::map<uint32_t, utils::ani::CursorBundle> cursors;
  SceneController pending_scene;
  // The text faces: empty only when the embedded faces cannot be parsed, which
  // start-up refuses.
  std::optional<FontEnumerator> fonts;
  HistoryManager history;
  VideoPlayerManager movie;

  // Frame timing.
  std::optional<Clock::duration> forced_frame_duration;
  uint64_t frame_count = 0;
  Clock::duration last_frame_duration{};
  Clock::time_point last_frame_time = Clock::now();

  // Flags and ids.
  int32_t render_flag = 0;
  uint32_t exit_thread = 0;
  uint32_t current_thread_id = 0;
  uint32_t current_cursor_id = 0;
  bool is_first_frame = true;
  bool close_immediate = true;
  bool exit_mode_flag = false;
  bool exit_requested = false;
  bool exit_ready = false;
  bool single_thread = false;
  bool vm_paused_flag = false;
  // Set when the script can no longer run (an invalid opcode): the game has ended.
  bool script_stopped = false;
  Nls nls = Nls::ShiftJIS;
  // Filled by the music player each frame.
  std::array<bool, 4> music_playing{};

 private:
  class VfsReader final : public GameFileReader {
   public:
    explicit VfsReader(const GameData& world) : world_(world) {}
    Result<std::vector<uint8_t>> read_file(std::string_view path) const override { return world_.files.read_file(path); }

   private:
    const GameData& world_;
  };
  VfsReader vfs_reader_{*this};
  VfsAudioFiles audio_files_{files};
  std::shared_ptr<const GameFileReader> game_files_;
};

// The world behind its reader-writer lock, shared by the main and VM threads.
struct SharedWorld {
  std::shared_mutex lock;
  SharedWorld() : data(std::make_unique<GameData>()) {}
  explicit SharedWorld(std::unique_ptr<GameData> world) : data(std::move(world)) {}

  std::unique_ptr<GameData> data;

  std::unique_lock<std::shared_mutex> write() { return std::unique_lock(lock); }
  std::shared_lock<std::shared_mutex> read() { return std::shared_lock(lock); }
};

}  // namespace zantho
