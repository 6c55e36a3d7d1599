// The backlog as scripts fill and read it.
#include "syscalls/families.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::syscalls::history";

Result<Variant> history_get(GameData& world, const SyscallArgs& args) {
  const HistoryManager& history = world.history;
  const Variant& kind = args[0];
  const Variant& idx = args[1];
  // A Nil kind asks for the entry count, and idx is then ignored.
  if (kind.is_nil()) return Variant::integer(int32_t(history.entries.size()));
  if (!kind.is_int()) {
    ZLOG_ERROR(kTarget, "history_get: unexpected kind: {}", kind.debug());
    return Variant();
  }
  if (!idx.is_int()) {
    ZLOG_ERROR(kTarget, "history_get: unexpected idx: {}", idx.debug());
    return Variant();
  }
  // A negative index returns empty silently, before the kind range is checked, so kind 5 with
  // index -1 logs nothing.
  if (idx.as_int() < 0) return Variant();
  if (kind.as_int() < 0 || kind.as_int() > 2) {
    ZLOG_ERROR(kTarget, "history_get: unexpected kind value: {}", kind.as_int());
    return Variant();
  }
  // An index past the end also returns empty without a log.
  if (size_t(idx.as_int()) >= history.entries.size()) return Variant();
  const HistoryEntry& entry = history.entries[size_t(idx.as_int())];
  // Kind 0 reads the name, 1 the content and 2 the voice; a field the entry lacks gives an empty
  // Variant.
  switch (kind.as_int()) {
    case 0: return entry.name ? Variant::string(*entry.name) : Variant();
    case 1: return entry.content ? Variant::string(*entry.content) : Variant();
    default: return entry.voice ? Variant::integer(*entry.voice) : Variant();
  }
}

Result<Variant> history_set(GameData& world, const SyscallArgs& args) {
  HistoryManager& history = world.history;
  const Variant& fnid = args[0];
  const Variant& value = args[1];
  if (fnid.is_nil()) {
    // A Nil fnid hands the pending fields to history.push().
    history.push();
    return Variant();
  }
  if (!fnid.is_int()) {
    ZLOG_ERROR(kTarget, "history_set: unexpected fnid: {}", fnid.debug());
    return Variant();
  }
  // Fnid 0, 1 and 2 fill the pending name, content and voice. A value of the wrong kind is logged
  // and leaves that field as it was.
  switch (fnid.as_int()) {
    case 0:
      if (value.is_text()) history.pending_name = std::string(value.text());
      else ZLOG_ERROR(kTarget, "history_set: unexpected value for set_name : {}", value.debug());
      break;
    case 1:
      if (value.is_text()) history.pending_content = std::string(value.text());
      else ZLOG_ERROR(kTarget, "history_set: unexpected value for set_content : {}", value.debug());
      break;
    case 2:
      if (value.is_int()) {
        // A negative voice is dropped without a log.
        if (value.as_int() >= 0) history.pending_voice = value.as_int();
      } else {
        ZLOG_ERROR(kTarget, "history_set: unexpected value for set_voice : {}", value.debug());
      }
      break;
    default: ZLOG_ERROR(kTarget, "history_set: unexpected fnid value: {}", fnid.as_int());
  }
  return Variant();
}

const SyscallEntry kEntries[] = {entry<history_get>("HistoryGet"), entry<history_set>("HistorySet")};

}  // namespace

std::span<const SyscallEntry> history_syscalls() { return kEntries; }

}  // namespace zantho
