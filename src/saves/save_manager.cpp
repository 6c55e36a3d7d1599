/*
 * Keeps the parsed header of each save slot in memory and moves slot files between the game and
 * the storage. Saves from the frame loop are handed to a SlotWriter. queue_slot_write makes the
 * new header current at once and keeps the replaced one in replaced_; apply_finished, run by
 * collect_writes or finish_writes, puts it back if that write failed. Slot reads go through
 * existing_path, which waits for writes in flight, and direct writes, copies and deletes first
 * finish the queue. The public request fields carry a save through finalize or prepare,
 * capture_due and write_prepared_if_due, and prepare_load then commit_load carry a load.
 */
#include "saves/save_manager.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/logger.hpp"
#include "storage/keep_aside.hpp"
#include "storage/std_storage.hpp"

namespace zantho {
namespace {

constexpr std::string_view kTarget = "zantho::saves::save_manager";
// The first header read is this many bytes. Only a failed parse of a prefix that came back full
// triggers a second read of kMaxSaveHeaderLen bytes.
constexpr size_t kFirstPrefix = 1024;

// Keeps the error's kind, or Io when it has none, and formats the message as "op path: text", so
// callers can still test for kinds such as NotFound.
Error storage_failure(std::string_view op, std::string_view path, const Error& e) {
  return Error(e.kind().value_or(ZanthoError::Io), fmt::format("{} {}: {}", op, path, storage_error_text(e)));
}

// The file names in the save folder that this player writes.
bool is_player_written_name(std::string_view name) {
  const std::string_view global = std::string_view(kGlobalSaveFileName);
  if (name == global || (name.starts_with(global) && name.substr(global.size()) == ".bad")) return true;
  // A slot file counts only under its preferred name. A name that parses as a slot but is one of
  // its older names returns false, so its temporaries are left alone.
  auto slot = slot_from_file_name(name);
  return slot && save_slot_names(*slot)[0] == fmt::format("{}/{}", kSaveFolder, name);
}

uint64_t thumb_bytes(uint32_t w, uint32_t h) {
  // Widened to 64 bits so that w * h cannot wrap. The product of two 32-bit values fits, and only
  // the final * 4 saturates, e.g. 96 x 72 = 6912 gives 27648.
  uint64_t px = uint64_t(w) * h;
  return px > UINT64_MAX / 4 ? UINT64_MAX : px * 4;
}

}  // namespace

// Three parallel per-slot tables indexed by slot: headers (null when not read), an "exists" flag
// and an "unloadable" flag, both starting at 0.
SaveManager::SaveManager() : slots_(kSaveSlotCount), exists_(kSaveSlotCount, 0), unloadable_(kSaveSlotCount, 0) {}

// The status is dropped here: failures are already logged and counted inside apply_finished.
SaveManager::~SaveManager() { (void)finish_writes(); }

Status SaveManager::finish_writes() { return apply_finished(writer_.collect(true)); }

void SaveManager::collect_writes() { (void)apply_finished(writer_.collect(false)); }

// Each Done consumes exactly one Replaced from the front. This pairing holds because
// queue_slot_write pushes one entry per submit in the same order, and the writer returns results
// oldest first. Returns the earliest failure, or ok when every write succeeded.
Status SaveManager::apply_finished(std::vector<SlotWriter::Done> done) {
  Status first = ok_status();
  for (auto& d : done) {
    Replaced r = std::move(replaced_.front());
    replaced_.pop_front();
    // On success the saved former header is simply discarded when r goes out of scope.
    if (d.status) continue;
    Error e = storage_failure("write", d.path, d.status.error());
    note_failed_write();
    ZLOG_ERROR(kTarget, "save: failed to write slot {}: {}", d.slot, e.to_string());
    // The file on disk is the former one: so is the header, unless a later
    // write of the slot is queued, which then replaces the former one.
    auto later = std::find_if(replaced_.begin(), replaced_.end(), [&](const Replaced& q) { return q.slot == d.slot; });
    // Example: slot 5 is queued twice and the first write fails. Its saved header moves into the
    // second entry, so if the second also fails, slot 5 gets back the header from before both.
    if (later != replaced_.end()) {
      later->item = std::move(r.item);
      later->existed = r.existed;
    } else {
      slots_[d.slot] = std::move(r.item);
      exists_[d.slot] = r.existed;
    }
    // A request for this slot already marked done is cleared, which also resets current_slot to
    // -1.
    if (current_slot == int32_t(d.slot) && save_done) drop_save_request();
    // Only the first failure is kept; later ones are logged but not returned.
    if (first) first = std::move(e);
  }
  return first;
}

// The former header is copied, not moved, because slots_ is replaced only when the new bytes
// parse. If they do not, the old header stays while exists_ still becomes 1.
Status SaveManager::queue_slot_write(uint32_t slot, std::vector<uint8_t> bytes, Nls nls) {
  // Keeping a damaged file aside runs before any table changes, so a refusal leaves the slot as it
  // was.
  ZANTHO_CHECK(keep_unloadable_aside(slot));
  Replaced r{slot, nullptr, exists_[slot]};
  if (slots_[slot]) r.item = std::make_unique<SaveItem>(*slots_[slot]);
  if (auto item = SaveItem::load_from_mem(bytes, nls)) slots_[slot] = std::make_unique<SaveItem>(std::move(*item));
  exists_[slot] = 1;
  // Pushed before submit so that replaced_ stays in the same order as the writer's results.
  replaced_.push_back(std::move(r));
  // The bytes are moved only here, after load_from_mem has parsed them.
  writer_.submit(storage_, slot, save_slot_names(slot)[0], std::move(bytes));
  return ok_status();
}

void SaveManager::note_unloadable(uint32_t slot) {
  if (slot < kSaveSlotCount) unloadable_[slot] = 1;
}

// Waits for queued writes so that exists() sees any file they produce. If no file is there, the
// flag is simply cleared. On failure the flag stays set, so the next write of the slot tries again
// and is refused again.
Status SaveManager::keep_unloadable_aside(uint32_t slot) {
  if (!storage_ || !unloadable_[slot]) return ok_status();
  // Only the preferred name is ever written: a file under an older one stays.
  const std::string path = save_slot_names(slot)[0];
  wait_for_writes();
  if (storage_->exists(path)) {
    auto kept = keep_aside(*storage_, path);
    if (!kept) {
      note_failed_write();
      return Error(kept.error().kind().value_or(ZanthoError::Io),
                   fmt::format("{} could not be loaded and is not replaced: {}", path, kept.error().to_string()));
    }
    ZLOG_WARN(kTarget, "save slot {}: {} could not be loaded; it is kept as {} before the new save replaces it", slot,
              path, *kept);
  }
  unloadable_[slot] = 0;
  return ok_status();
}

void SaveManager::mark_missing(uint32_t slot) const {
  // One bit per slot across 32 words, e.g. slot 37 is word 1, bit 5. The array is mutable and
  // atomic so const lookups can record misses; relaxed ordering suffices because only the bit
  // itself is read.
  missing_[slot / 32].fetch_or(1u << (slot % 32), std::memory_order_relaxed);
}

bool SaveManager::is_missing(uint32_t slot) const {
  return (missing_[slot / 32].load(std::memory_order_relaxed) >> (slot % 32)) & 1u;
}

// Names are tried in save_slot_names order, so the preferred name wins over older ones when both
// exist.
std::optional<std::string> SaveManager::existing_path(uint32_t slot) const {
  if (!storage_ || slot >= kSaveSlotCount) return std::nullopt;
  wait_for_writes();
  for (auto& name : save_slot_names(slot))
    if (storage_->exists(name)) return name;
  return std::nullopt;
}

// Cheapest checks come first. exists_ is read before the missing bit, so a slot saved after being
// marked missing still reports true. A negative storage probe is cached until refresh_all_savedata
// clears the bits.
bool SaveManager::test_save_slot(uint32_t slot) const {
  if (slot >= kSaveSlotCount) return false;
  if (slots_[slot] || exists_[slot]) return true;
  if (is_missing(slot)) return false;
  if (existing_path(slot)) return true;
  mark_missing(slot);
  return false;
}

// Already loaded or absent slots are a no-op returning ok. A failed read or parse marks the slot
// unloadable, so a later write first keeps that file aside.
Status SaveManager::load_savedata(uint32_t slot, Nls nls) {
  if (slot >= kSaveSlotCount || slots_[slot]) return ok_status();
  auto path = existing_path(slot);
  if (!path) return ok_status();
  auto item = read_header(*path, nls);
  if (!item) {
    note_unloadable(slot);
    return std::move(item).error();
  }
  slots_[slot] = std::make_unique<SaveItem>(std::move(*item));
  return ok_status();
}

// Example: a 600-byte file that fails to parse fails at once, since the prefix came back short. A
// file whose first 1024 bytes fail is re-read up to kMaxSaveHeaderLen and parsed again. The last
// parse result is returned.
Result<SaveItem> SaveManager::read_header(const std::string& path, Nls nls) const {
  auto prefix = storage_->read_prefix(path, kFirstPrefix);
  if (!prefix) return storage_failure("read", path, prefix.error());
  auto item = SaveItem::load_from_mem(*prefix, nls);
  if (!item && prefix->size() == kFirstPrefix) {
    // Long texts: read as much as the longest header could take.
    prefix = storage_->read_prefix(path, kMaxSaveHeaderLen);
    if (!prefix) return storage_failure("read", path, prefix.error());
    item = SaveItem::load_from_mem(*prefix, nls);
  }
  return item;
}

void SaveManager::refresh_all_savedata(Nls nls) {
  (void)finish_writes();
  for (auto& s : slots_) s.reset();
  std::fill(exists_.begin(), exists_.end(), 0);
  for (auto& w : missing_) w.store(0, std::memory_order_relaxed);
  if (!storage_) return;
  auto names = storage_->list(kSaveFolder);
  // A listing failure leaves every slot empty and not flagged as existing.
  if (!names) return;
  std::vector<bool> seen(kSaveSlotCount, false);
  for (const auto& name : *names) {
    auto slot = slot_from_file_name(name);
    if (!slot || seen[*slot]) continue;  // several names: loaded once, from the preferred one
    seen[*slot] = true;
    // Set before loading, so a slot whose header fails to load still reports as existing.
    // load_savedata reads through existing_path, i.e. the preferred name, whichever name was
    // listed.
    exists_[*slot] = 1;
    if (auto st = load_savedata(*slot, nls); !st)
      ZLOG_WARN(kTarget, "refresh_all_savedata: slot {}: {}", *slot, st.error().to_string());
  }
}

Result<std::vector<uint8_t>> SaveManager::read_slot_file(uint32_t slot) const {
  // This error carries no kind, unlike the NotFound one below.
  if (!storage_) return Error("no storage for saves");
  auto path = existing_path(slot);
  if (!path) return Error(ZanthoError::NotFound, fmt::format("save slot {} does not exist", slot));
  auto bytes = storage_->read(*path);
  if (!bytes) return storage_failure("read", *path, bytes.error());
  return bytes;
}

const SaveItem* SaveManager::slot_item(uint32_t slot) const {
  // Out-of-range or unread slots give null, which the text getters turn into empty strings.
  return slot < kSaveSlotCount ? slots_[slot].get() : nullptr;
}

std::string SaveManager::get_save_title(uint32_t slot) const {
  auto* s = slot_item(slot);
  return s ? s->title : std::string();
}

std::string SaveManager::get_save_scene_title(uint32_t slot) const {
  auto* s = slot_item(slot);
  return s ? s->scene_title : std::string();
}

std::string SaveManager::get_script_content(uint32_t slot) const {
  auto* s = slot_item(slot);
  return s ? s->script_content : std::string();
}

Result<std::vector<uint8_t>> SaveManager::get_save_thumb(uint32_t slot, uint32_t width, uint32_t height) const {
  if (!storage_) return Error("no storage for save thumbnails");
  wait_for_writes();
  auto path = existing_path(slot);
  if (!path) return Error(ZanthoError::NotFound, fmt::format("save slot {} does not exist", slot));
  // The whole file: the thumbnail's length is checked against the chunk after it.
  auto bytes = storage_->read(*path);
  if (!bytes) return storage_failure("read", *path, bytes.error());
  return SaveItem::read_thumb_texture_from_mem(*bytes, width, height);
}

// Without storage only the in-memory header is copied. With storage the destination's header and
// exists flag change only after the synchronous write of the source bytes succeeds.
Status SaveManager::copy_savedata(uint32_t source, uint32_t destination, Nls nls) {
  if (source >= kSaveSlotCount || destination >= kSaveSlotCount) return Error("save slot out of range");
  (void)finish_writes();
  if (!storage_) {
    if (!slots_[source]) return Error(ZanthoError::NotFound, fmt::format("save slot {} does not exist", source));
    slots_[destination] = std::make_unique<SaveItem>(*slots_[source]);
    exists_[destination] = 1;
    return ok_status();
  }
  ZANTHO_TRY(auto bytes, read_slot_file(source));
  // The header comes from the file itself: this run may never have read it.
  auto item = SaveItem::load_from_mem(bytes, nls);
  if (!item) return std::move(item).error().context(fmt::format("save slot {}", source));
  ZANTHO_CHECK(keep_unloadable_aside(destination));
  std::string to = save_slot_names(destination)[0];
  if (auto st = storage_->write(to, bytes); !st) {
    note_failed_write();
    return storage_failure("write", to, st.error());
  }
  slots_[destination] = std::make_unique<SaveItem>(std::move(*item));
  exists_[destination] = 1;
  return ok_status();
}

void SaveManager::delete_savedata(uint32_t slot) {
  if (slot >= kSaveSlotCount) return;
  (void)finish_writes();
  slots_[slot].reset();
  // The unloadable flag is cleared too, because the file it refers to is removed below. The
  // missing bit is not set, so test_save_slot probes the storage again.
  exists_[slot] = 0;
  unloadable_[slot] = 0;
  if (!storage_) return;
  // Every name the slot may have, or an older file would bring it back.
  for (const auto& name : save_slot_names(slot))
    if (storage_->exists(name)) (void)storage_->remove(name);
}

void SaveManager::remove_stale_temporaries() {
  if (!storage_) return;
  // This run's own writes are not stale.
  wait_for_writes();
  auto names = storage_->list(kSaveFolder);
  if (!names) return;
  for (const auto& name : *names) {
    // Only names that temporary_write_target maps to a target are considered, and only when that
    // target is a player-written name.
    auto target = temporary_write_target(name);
    if (!target || !is_player_written_name(*target)) continue;
    std::string path = fmt::format("{}/{}", kSaveFolder, name);
    if (auto st = storage_->remove(path); st)
      ZLOG_INFO(kTarget, "removed {}, left by a save that did not finish", path);
    else
      ZLOG_WARN(kTarget, "could not remove {}: {}", path, storage_error_text(st.error()));
  }
}

std::vector<uint8_t> SaveManager::build_save_file_bytes(Nls nls, std::span<const uint8_t> thumbnail) const {
  // Texts are passed in the order title, scene title, script content. An unset save_time is
  // written as a default SaveTime.
  const std::string texts[3] = {current_title, current_scene_title, current_script_content};
  // The header records the thumbnail's length, and the thumbnail follows it directly.
  auto out = build_save_header(save_time.value_or(SaveTime{}), texts, nls, thumbnail.size());
  out.insert(out.end(), thumbnail.begin(), thumbnail.end());
  return out;
}

Status SaveManager::write_current_slot(std::span<const uint8_t> bytes, Nls nls) {
  // current_slot is checked here, which is what makes finalize_save_write fail with "no current
  // save slot" for an out-of-range request.
  if (current_slot < 0 || current_slot >= int32_t(kSaveSlotCount)) return Error("no current save slot");
  auto slot = static_cast<uint32_t>(current_slot);
  (void)finish_writes();
  if (storage_) {
    ZANTHO_CHECK(keep_unloadable_aside(slot));
    std::string path = save_slot_names(slot)[0];
    if (auto st = storage_->write(path, bytes); !st) {
      note_failed_write();
      return storage_failure("write", path, st.error());
    }
  }
  // Without storage this is the only effect. The header is replaced only when the bytes parse, but
  // the slot is flagged as existing either way.
  if (auto item = SaveItem::load_from_mem(bytes, nls)) slots_[slot] = std::make_unique<SaveItem>(std::move(*item));
  exists_[slot] = 1;
  return ok_status();
}

Result<std::vector<uint8_t>> SaveManager::build_with_state(Nls nls, uint32_t width, uint32_t height,
                                                           std::span<const uint8_t> thumbnail,
                                                           std::optional<std::span<const uint8_t>> state,
                                                           std::string_view who) const {
  uint64_t expected = thumb_bytes(width, height);
  // A mismatch is only logged; the thumbnail is still written. E.g. 96 x 72 expects 27648 bytes,
  // so a 20000-byte thumbnail warns and is kept.
  if (thumbnail.size() != expected)
    ZLOG_WARN(kTarget, "{}: thumbnail size mismatch: got={}, expected={}", who, thumbnail.size(), expected);
  auto bytes = build_save_file_bytes(nls, thumbnail);
  if (state) {
    // The state chunk goes after the thumbnail, at the end of the file, where prepare_load looks
    // for it.
    auto st = snapshot_codec::append_chunk(bytes, *state, snapshot_codec::kStateTag, snapshot_codec::kChunkLimit);
    if (!st) return std::move(st).error().context("SaveStateSnapshotV1");
  }
  return bytes;
}

void SaveManager::drop_save_request() {
  save_requested = false;
  save_done = false;
  current_slot = -1;
}

Status SaveManager::finalize_save_write(Nls nls, uint32_t width, uint32_t height, std::span<const uint8_t> thumbnail,
                                        std::optional<std::span<const uint8_t>> state) {
  // Nothing is pending, so this returns ok without building anything.
  if (!save_requested || current_slot == -1) return ok_status();
  int32_t slot = current_slot;
  auto bytes = build_with_state(nls, width, height, thumbnail, state, "finalize_save_write");
  // The queued path needs both a valid slot and storage. Otherwise control falls to
  // write_current_slot, which rejects a bad slot and writes only memory when there is no storage.
  if (bytes && slot >= 0 && slot < int32_t(kSaveSlotCount) && storage_) {
    if (auto st = queue_slot_write(uint32_t(slot), std::move(*bytes), nls); !st) {
      ZLOG_ERROR(kTarget, "save: failed to write slot {}: {}", slot, st.error().to_string());
      drop_save_request();
      return st;
    }
    // save_done stops capture_due from asking for another Save, and lets apply_finished drop the
    // request if this write later fails.
    save_done = true;
    return ok_status();
  }
  // A build failure never reaches a writer, so it is counted as a failed write here.
  if (!bytes) note_failed_write();
  Status st = bytes ? write_current_slot(*bytes, nls) : Status(bytes.error());
  if (!st) {
    ZLOG_ERROR(kTarget, "save: failed to write slot {}: {}", slot, st.error().to_string());
    drop_save_request();
    return st;
  }
  save_done = true;
  return ok_status();
}

Status SaveManager::finalize_local_savedata_prepare(Nls nls, uint32_t width, uint32_t height,
                                                    std::span<const uint8_t> thumbnail,
                                                    std::optional<std::span<const uint8_t>> state) {
  ZANTHO_TRY(auto bytes, build_with_state(nls, width, height, thumbnail, state, "finalize_local_savedata_prepare"));
  // The buffer is shrunk because it may be held across frames until write_prepared_if_due uses it.
  bytes.shrink_to_fit();
  prepared_bytes = std::move(bytes);
  // Clearing this makes capture_due stop returning Prepare; while prepared_bytes is set it returns
  // None.
  snapshot_wanted = false;
  return ok_status();
}

Status SaveManager::write_prepared_if_due(Nls nls) {
  // Collected first, so an earlier write's failure is applied before a new write of the same slot
  // is queued.
  collect_writes();
  if (!save_requested || save_done || current_slot < 0 || current_slot >= int32_t(kSaveSlotCount) ||
      !prepared_bytes)
    return ok_status();
  int32_t slot = current_slot;
  if (storage_) {
    // prepared_bytes is passed by copy, so it stays set after queuing.
    auto st = queue_slot_write(uint32_t(slot), *prepared_bytes, nls);
    if (!st) ZLOG_ERROR(kTarget, "save: failed to write slot {}: {}", slot, st.error().to_string());
    // The request is dropped whether or not queuing succeeded.
    drop_save_request();
    return st;
  }
  if (auto st = write_current_slot(*prepared_bytes, nls); !st) {
    ZLOG_ERROR(kTarget, "save: failed to write slot {}: {}", slot, st.error().to_string());
    drop_save_request();
    return st;
  }
  drop_save_request();
  return ok_status();
}

SaveCapture SaveManager::capture_due() const {
  // The checks run in priority order: prepared bytes, then a wanted snapshot, then an undone
  // request for a valid slot.
  if (prepared_bytes) return SaveCapture::None;
  if (snapshot_wanted) return SaveCapture::Prepare;
  if (save_requested && !save_done && current_slot >= 0 && current_slot < int32_t(kSaveSlotCount))
    return SaveCapture::Save;
  return SaveCapture::None;
}

Status SaveManager::load_slot_into_current_from_bytes(uint32_t slot, Nls nls, std::span<const uint8_t> bytes) {
  // A parse failure returns before any field changes.
  ZANTHO_TRY(SaveItem item, SaveItem::load_from_mem(bytes, nls));
  // current_slot and the texts are set even for an out-of-range slot; only the cached header is
  // then skipped.
  current_slot = static_cast<int32_t>(slot);
  current_title = item.title;
  current_scene_title = item.scene_title;
  current_script_content = item.script_content;
  if (slot < kSaveSlotCount) slots_[slot] = std::make_unique<SaveItem>(std::move(item));
  return ok_status();
}

// Reads and checks without changing any state, so a failure here leaves the game untouched.
Result<SlotLoad> SaveManager::prepare_load(uint32_t slot, Nls nls) const {
  SlotLoad load;
  load.slot = slot;
  ZANTHO_TRY(load.file, read_slot_file(slot));
  auto ctx = fmt::format("save slot {}", slot);
  auto header = SaveItem::load_from_mem(load.file, nls);
  if (!header) return std::move(header).error().context(ctx);
  load.header = std::move(*header);
  auto found = snapshot_codec::find_chunk(load.file, snapshot_codec::kStateTag, snapshot_codec::kChunkLimit);
  if (!found) return std::move(found).error().context("SaveStateSnapshotV1").context(ctx);
  if (!*found) return Error(ZanthoError::InvalidData, fmt::format("no state chunk found in slot {}", slot));
  // An offset is stored rather than the span, so it stays valid when load.file is moved into the
  // returned SlotLoad.
  load.state_offset = static_cast<size_t>((*found)->data() - load.file.data());
  load.state_len = (*found)->size();
  // The chunk must follow the header, not overlap it.
  if (load.state_offset < SaveItem::header_len(load.file).value_or(load.file.size()))
    return Error(ZanthoError::InvalidData, fmt::format("state chunk of slot {} overlaps its header", slot));
  return load;
}

void SaveManager::commit_load(const SlotLoad& load) {
  current_slot = static_cast<int32_t>(load.slot);
  current_title = load.header.title;
  current_scene_title = load.header.scene_title;
  current_script_content = load.header.script_content;
  // The header is copied because load is const; slots out of range update only the current fields.
  if (load.slot < kSaveSlotCount) slots_[load.slot] = std::make_unique<SaveItem>(load.header);
}

}  // namespace zantho
