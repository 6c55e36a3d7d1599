// The global save file "save/zantho_global.bin": the player's state across
// slots (volatile script globals, flags, read texts, thumbnail size, cursor,
// window flags, font), stored as one "ZNTG" chunk and nothing else.
//
// The record is generic over the script value type so this file does not
// depend on the interpreter; the engine uses GlobalSaveDataT<Variant>.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "saves/save_manager.hpp"
#include "storage/keep_aside.hpp"
#include "files/read_text_table.hpp"
#include "files/snapshot_codec.hpp"
#include "base/logger.hpp"

namespace zantho {

inline constexpr const char* kGlobalSavePath = "save/zantho_global.bin";
// The first name a global save file the engine cannot use is kept under before
// a new one is written (then .bad.1, .bad.2, ...).
inline constexpr const char* kDamagedGlobalSavePath = "save/zantho_global.bin.bad";
inline constexpr std::string_view kGlobalSaveName = "GlobalSaveDataV1";
inline constexpr size_t kReadedTextWords = 0x40000;
inline constexpr std::string_view kGlobalSaveTarget = "zantho::saves::global_savedata";

template <class Value>
struct GlobalSaveDataT {
  uint16_t version = 1;
  uint16_t non_volatile_global_count = 0;
  uint16_t volatile_global_count = 0;
  std::vector<Value> volatile_globals;
  std::map<uint8_t, uint8_t> flags;
  std::vector<uint32_t> readed_text;
  int32_t thumb_width = 96;
  int32_t thumb_height = 72;
  int32_t current_cursor_index = 0;
  int32_t render_flag = 0;
  bool is_first_frame = false;
  bool close_immediate = false;
  int32_t system_fontface_id = -2;
  std::string current_font_name;
  ZANTHO_SNAPSHOT_FIELDS(version, non_volatile_global_count, volatile_global_count, volatile_globals, flags,
                         readed_text, thumb_width, thumb_height, current_cursor_index, render_flag, is_first_frame,
                         close_immediate, system_fontface_id, current_font_name)
};

// The volatile part of the script globals, taken and given back under their lock.
template <class Value>
struct VolatileGlobals {
  uint16_t non_volatile_count = 0;
  uint16_t volatile_count = 0;
  std::vector<Value> values;
};

// The parts of the world the record is taken from and given to.
template <class Value>
struct GlobalSaveWorld {
  std::map<uint8_t, uint8_t>& flags;
  ReadTextTable& readed_text;
  SaveManager& save;
  int32_t& current_cursor_index;
  int32_t& render_flag;
  bool& is_first_frame;
  bool& close_immediate;
  int32_t& system_fontface_id;
  std::string& current_font_name;
  int32_t custom_font_count;  // font ids -5..custom_font_count-1 are valid
  std::function<VolatileGlobals<Value>()> snapshot_volatile_globals;
  std::function<void(const VolatileGlobals<Value>&)> restore_volatile_globals;
};

// Ranges the script functions allow; a stored value outside them is brought back in.
inline constexpr int32_t kThumbMinWidth = 20, kThumbMaxWidth = 200;
inline constexpr int32_t kThumbMinHeight = 15, kThumbMaxHeight = 150;
inline constexpr int32_t kMaxCursorIndex = 3;
inline constexpr int32_t kMinFontId = -5;

template <class Value>
GlobalSaveDataT<Value> capture_global_savedata(const GlobalSaveWorld<Value>& w) {
  GlobalSaveDataT<Value> r;
  VolatileGlobals<Value> g = w.snapshot_volatile_globals ? w.snapshot_volatile_globals() : VolatileGlobals<Value>{};
  r.non_volatile_global_count = g.non_volatile_count;
  r.volatile_global_count = g.volatile_count;
  r.volatile_globals = std::move(g.values);
  r.flags = w.flags;
  r.readed_text = w.readed_text.words();
  r.thumb_width = static_cast<int32_t>(std::min<uint32_t>(w.save.thumb_width, INT32_MAX));
  r.thumb_height = static_cast<int32_t>(std::min<uint32_t>(w.save.thumb_height, INT32_MAX));
  r.current_cursor_index = w.current_cursor_index;
  r.render_flag = w.render_flag;
  r.is_first_frame = w.is_first_frame;
  r.close_immediate = w.close_immediate;
  r.system_fontface_id = w.system_fontface_id;
  r.current_font_name = w.current_font_name;
  return r;
}

template <class Value>
void apply_global_savedata(const GlobalSaveDataT<Value>& r, GlobalSaveWorld<Value>& w) {
  w.flags = r.flags;
  if (r.readed_text.size() == kReadedTextWords) {
    w.readed_text.assign_words(r.readed_text);
  } else if (!r.readed_text.empty()) {
    ZLOG_WARN(kGlobalSaveTarget, "GlobalSaveDataV1: readed_text length mismatch: got={}, expected={} (ignoring)",
              r.readed_text.size(), kReadedTextWords);
  }
  if (w.restore_volatile_globals)
    w.restore_volatile_globals(
        VolatileGlobals<Value>{r.non_volatile_global_count, r.volatile_global_count, r.volatile_globals});
  w.save.thumb_width = static_cast<uint32_t>(std::clamp(r.thumb_width, kThumbMinWidth, kThumbMaxWidth));
  w.save.thumb_height = static_cast<uint32_t>(std::clamp(r.thumb_height, kThumbMinHeight, kThumbMaxHeight));
  w.current_cursor_index = std::clamp(r.current_cursor_index, 0, kMaxCursorIndex);
  w.render_flag = r.render_flag;
  w.is_first_frame = r.is_first_frame;
  w.close_immediate = r.close_immediate;
  w.system_fontface_id = std::clamp(r.system_fontface_id, kMinFontId, std::max(-1, w.custom_font_count - 1));
  w.current_font_name = r.current_font_name;
}

template <class Value>
Result<std::vector<uint8_t>> encode_global_savedata_v1(const GlobalSaveWorld<Value>& w) {
  std::vector<uint8_t> out;
  ZANTHO_CHECK(snapshot_codec::append_record_chunk(out, capture_global_savedata(w), snapshot_codec::kGlobalTag,
                                                   kGlobalSaveName));
  return out;
}

// Replaces the file as a whole: a failed write keeps the previous file. A
// failure is counted with the save writes that failed in the run.
template <class Value>
Status save_global_savedata_v1(const GlobalSaveWorld<Value>& w) {
  const auto& storage = w.save.storage();
  if (!storage) return ok_status();
  if (w.save.global_save_blocked) {
    w.save.note_failed_write();
    return Error(ZanthoError::Io, fmt::format("not writing {}: the file there could not be used nor kept aside",
                                              kGlobalSavePath));
  }
  auto bytes = encode_global_savedata_v1(w);
  if (!bytes) {
    w.save.note_failed_write();
    return std::move(bytes).error();
  }
  if (auto st = storage->write(kGlobalSavePath, *bytes); !st) {
    w.save.note_failed_write();
    return Error(st.error().kind().value_or(ZanthoError::Io),
                 fmt::format("write {}: {}", kGlobalSavePath, storage_error_text(st.error())));
  }
  return ok_status();
}

// A global save file the engine cannot use is renamed aside at once, so the
// one written at exit does not replace it; when that fails, the exit write is
// refused instead. One log line says why and where the file went.
inline void keep_unusable_global_save(ZanthoStorage& storage, SaveManager& save, std::string_view why) {
  if (auto kept = keep_aside(storage, kGlobalSavePath); kept) {
    ZLOG_WARN(kGlobalSaveTarget, "cannot load the global save {}: {}; it is kept as {} and the game starts without it",
              kGlobalSavePath, why, *kept);
  } else {
    save.global_save_blocked = true;
    ZLOG_ERROR(kGlobalSaveTarget, "cannot load the global save {}: {}; it is not replaced: {}", kGlobalSavePath, why,
               kept.error().to_string());
  }
}

// Decodes a whole global save file; nothing of the world is touched. A file
// that exists but does not end in the chunk is damaged, not absent.
template <class Value>
Result<GlobalSaveDataT<Value>> decode_global_savedata_file(std::span<const uint8_t> bytes) {
  ZANTHO_TRY(auto record,
             snapshot_codec::find_record_chunk<GlobalSaveDataT<Value>>(bytes, snapshot_codec::kGlobalTag,
                                                                       kGlobalSaveName));
  if (!record)
    return Error(ZanthoError::InvalidData, fmt::format("no {} chunk ({} bytes)", kGlobalSaveName, bytes.size()));
  return std::move(*record);
}

// True when a record was applied; false when there is no file or it holds
// another version (the engine then starts with its defaults). A file that
// exists but cannot be used, whatever the reason, is kept aside and logged
// here, once; an unreadable or damaged one is also returned as the error.
template <class Value>
Result<bool> try_load_global_savedata_v1(GlobalSaveWorld<Value>& w) {
  const auto& storage = w.save.storage();
  if (!storage || !storage->exists(kGlobalSavePath)) return false;
  auto bytes = storage->read(kGlobalSavePath);
  if (!bytes) {
    keep_unusable_global_save(*storage, w.save, "cannot read it: " + storage_error_text(bytes.error()));
    return Error(bytes.error().kind().value_or(ZanthoError::Io),
                 fmt::format("read {}: {}", kGlobalSavePath, storage_error_text(bytes.error())));
  }
  auto decoded = decode_global_savedata_file<Value>(*bytes);
  if (!decoded) {
    keep_unusable_global_save(*storage, w.save, decoded.error().to_string());
    return std::move(decoded).error();
  }
  auto record = std::move(*decoded);
  if (record.version != 1) {
    keep_unusable_global_save(*storage, w.save, fmt::format("unsupported version: {}", record.version));
    return false;
  }
  apply_global_savedata(record, w);
  return true;
}

}  // namespace zantho
