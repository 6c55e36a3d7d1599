// The game's 1000 save slots: slot files in the "save" folder, their headers and
// thumbnails, and the flags that carry a save or load between the script, the
// VM tick and the frame loop.
//
// The snapshots it carries are opaque encoded records: the pending thread
// snapshot (ThreadManagerSnapshotV1) as stored by the VM thread, and the
// whole-game snapshot payload appended as the "ZNTS" chunk of a slot file.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/storage.hpp"
#include "saves/save_item.hpp"
#include "saves/slot_writer.hpp"
#include "files/snapshot_codec.hpp"
#include "text_codec/text_codec.hpp"

namespace zantho {

// A slot file read for a load, checked before anything of the game is touched:
// its header parses and it ends in a whole "ZNTS" chunk.
struct SlotLoad {
  uint32_t slot = 0;
  SaveItem header;
  std::vector<uint8_t> file;
  size_t state_offset = 0;
  size_t state_len = 0;
  std::span<const uint8_t> state_payload() const {
    return std::span<const uint8_t>(file).subspan(state_offset, state_len);
  }
};

// What the render must capture for a pending save.
enum class SaveCapture : uint8_t { None, Prepare, Save };

class SaveManager {
 public:
  SaveManager();
  SaveManager(const SaveManager&) = delete;
  SaveManager& operator=(const SaveManager&) = delete;
  // Finishes the slot files still being written.
  ~SaveManager();

  void set_storage(std::shared_ptr<ZanthoStorage> storage) {
    (void)finish_writes();
    storage_ = std::move(storage);
  }
  const std::shared_ptr<ZanthoStorage>& storage() const { return storage_; }

  std::optional<std::string> existing_path(uint32_t slot) const;
  bool test_save_slot(uint32_t slot) const;
  Status load_savedata(uint32_t slot, Nls nls);
  void refresh_all_savedata(Nls nls);
  Result<std::vector<uint8_t>> read_slot_file(uint32_t slot) const;

  std::string get_save_title(uint32_t slot) const;
  std::string get_save_scene_title(uint32_t slot) const;
  std::string get_script_content(uint32_t slot) const;
  const SaveItem* slot_item(uint32_t slot) const;
  Result<std::vector<uint8_t>> get_save_thumb(uint32_t slot, uint32_t width, uint32_t height) const;

  // Copies the source slot's file, read from the storage when this run has not
  // seen it yet; a missing or unreadable source is an error.
  Status copy_savedata(uint32_t source, uint32_t destination, Nls nls);
  void delete_savedata(uint32_t slot);

  std::vector<uint8_t> build_save_file_bytes(Nls nls, std::span<const uint8_t> thumbnail) const;
  // Writes the current slot's file before returning (after any queued write).
  Status write_current_slot(std::span<const uint8_t> bytes, Nls nls);

  // Slot files of a save are written durably off the frame loop; the slot's
  // header is current at once. Whatever reads a slot file waits for the writes
  // in flight, so a load after a save sees the finished file. A failed write is
  // logged once when collected, its slot gets back its former header, and a
  // request still naming the slot is dropped.
  // Waits for every queued write and collects it; returns the first failure.
  Status finish_writes();
  // Collects the writes already finished, without waiting.
  void collect_writes();
  bool writes_in_flight() const { return writer_.busy(); }

  // state: the encoded whole-game snapshot, appended as the "ZNTS" chunk.
  // The file is queued for writing; a failure is logged once when collected and
  // drops the save request, so it is not retried every frame.
  Status finalize_save_write(Nls nls, uint32_t width, uint32_t height, std::span<const uint8_t> thumbnail,
                             std::optional<std::span<const uint8_t>> state);
  Status finalize_local_savedata_prepare(Nls nls, uint32_t width, uint32_t height,
                                         std::span<const uint8_t> thumbnail,
                                         std::optional<std::span<const uint8_t>> state);
  // Start of a render: collects finished writes, then queues the prepared bytes
  // when a save of them is due (the request is then done).
  Status write_prepared_if_due(Nls nls);
  SaveCapture capture_due() const;

  Status load_slot_into_current_from_bytes(uint32_t slot, Nls nls, std::span<const uint8_t> bytes);
  // Reads and checks a slot for a load; a missing or damaged chunk is an error.
  Result<SlotLoad> prepare_load(uint32_t slot, Nls nls) const;
  // After the snapshot was decoded: the slot and its texts become current.
  void commit_load(const SlotLoad& load);

  // A slot file this run could not load (unreadable, damaged, cut, or a state
  // this game cannot apply): before a save, copy or write replaces it, it is
  // kept aside as FILE.bad (then .bad.1 ... .bad.9) with a warning naming where
  // it went; when it cannot be, the write is refused and counted as failed.
  void note_unloadable(uint32_t slot);

  // Removes what killed writes left in the save folder: the temporaries of the
  // slot files and the global save, and nothing else.
  void remove_stale_temporaries();

  // Save writes that failed in this run (slot files, copies, the global save),
  // so that the host can tell at exit that something was not kept.
  uint32_t failed_writes() const { return failed_writes_.load(std::memory_order_relaxed); }
  void note_failed_write() { failed_writes_.fetch_add(1, std::memory_order_relaxed); }

  // Set when a global save file that could not be used also could not be kept
  // aside: writing the new one would lose it.
  bool global_save_blocked = false;

  // Fields the syscalls, the VM tick and the render read and set.
  std::string current_scene_title;
  std::string current_title;
  std::string current_script_content;
  std::optional<snapshot_codec::EncodedRecord> pending_vm_snapshot;
  std::optional<std::vector<uint8_t>> prepared_bytes;
  uint32_t thumb_width = 96;
  uint32_t thumb_height = 72;
  int32_t current_slot = -1;
  int32_t load_slot = -1;
  std::optional<SaveTime> save_time;
  bool save_requested = false;
  bool save_done = false;
  bool load_requested = false;
  bool snapshot_wanted = false;

 private:
  void mark_missing(uint32_t slot) const;
  bool is_missing(uint32_t slot) const;
  void drop_save_request();
  Status queue_slot_write(uint32_t slot, std::vector<uint8_t> bytes, Nls nls);
  Status keep_unloadable_aside(uint32_t slot);
  Result<SaveItem> read_header(const std::string& path, Nls nls) const;
  Status apply_finished(std::vector<SlotWriter::Done> done);
  void wait_for_writes() const { writer_.wait_idle(); }
  Result<std::vector<uint8_t>> build_with_state(Nls nls, uint32_t width, uint32_t height,
                                                std::span<const uint8_t> thumbnail,
                                                std::optional<std::span<const uint8_t>> state,
                                                std::string_view who) const;

  std::vector<std::unique_ptr<SaveItem>> slots_;
  std::vector<uint8_t> exists_;
  std::vector<uint8_t> unloadable_;
  mutable std::array<std::atomic<uint32_t>, 32> missing_{};
  std::shared_ptr<ZanthoStorage> storage_;
  // The slot headers replaced by writes in flight, oldest first.
  struct Replaced {
    uint32_t slot = 0;
    std::unique_ptr<SaveItem> item;
    uint8_t existed = 0;
  };
  std::deque<Replaced> replaced_;
  std::atomic<uint32_t> failed_writes_{0};
  mutable SlotWriter writer_;
};

}  // namespace zantho
