/*
 * Holds the text slots' settings and reveal state outside the timed reveal: commands that set up,
 * clear or re-speed a slot, scale changes, handing drawn pixels to the picture slot, and save and
 * load. Most setters drop the runtime raster and set needs_reraster and dirty, so the next
 * rasterize draws the slot again from its content. Snapshots carry only the stored fields. Loading
 * checks all 32 slots before changing any, then rebuilds each slot's tokens and scale. Every
 * slot's scale follows the effective scale (the render scale with HiDPI on, 1 with it off), and it
 * is never below 1.
 */
#include "text/text_manager.hpp"

#include <cmath>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zantho {
namespace {

// Scale changes no larger than this count as no change, so setting the same scale again keeps the
// rasters.
constexpr float kScaleEpsilon = 1.1920929e-7f;

// Clears unconditionally; invalidate_raster is the variant that returns early when the buffers are
// already empty.
void reset_runtime_raster(TextItem& item) {
  item.pixel_buffer.clear();
  item.full_raster.clear();
  item.reveal_queue.clear();
  item.applied_units = 0;
  item.crop_x = item.crop_y = 0;
  item.raster_width = item.raster_height = 0;
}

// Copies every stored field but the visible buffer: a record holds it empty, and a
// restored slot draws it again.
void copy_stored_fields(TextItemStored& to, const TextItemStored& from) {
  // Walks the two field tuples from ZANTHO_SNAPSHOT_FIELDS side by side and assigns each field.
  // The destination's pixel_buffer keeps whatever it held.
  auto dst = to.snapshot_fields();
  const auto src = from.snapshot_fields();
  auto copy_one = [&](auto& to_field, const auto& from_field) {
    // The visible buffer is picked out by address, since it is the only field that must not be
    // copied.
    if (static_cast<const void*>(&from_field) != &from.pixel_buffer) to_field = from_field;
  };
  [&]<size_t... I>(std::index_sequence<I...>) {
    (copy_one(std::get<I>(dst), std::get<I>(src)), ...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(src)>>{});
}

}  // namespace

TextManager::TextManager() : items(kSlotCount), readed_text(kReadTextWords) {}

void TextItem::invalidate_raster() {
  // With both buffers already empty, applied units, crop and raster size are left as they are;
  // set_text_speed therefore zeroes applied_units itself.
  if (pixel_buffer.empty() && full_raster.empty()) return;
  reset_runtime_raster(*this);
}

// Both text fields get the same text. total_chars is left at 0 here, so the reveal restarts from
// unit 0 with every wait cleared.
void TextItem::parse_content_text(std::string_view text) {
  text_content = std::string(text);
  content_text = std::string(text);
  tokens = tokenize_content_text(text, special_unit_mode, ruby_text_mode, wait_control_mode);
  total_chars = visible_chars = next_wait_index = 0;
  reveal_accumulator_us = 0;
  elapsed = 0;
  pending_wait_ms = 0;
  wait_points.clear();
  reset_runtime_raster(*this);
  pending_special_wait = false;
  print_waiter.reset();
  sync_print = false;
  needs_reraster = true;
  dirty = true;
}

// All four must hold: every unit shown, every wait point passed, and neither kind of wait still
// armed.
bool TextItem::reveal_finished() const {
  return visible_chars >= total_chars && next_wait_index >= wait_points.size() && pending_wait_ms == 0 &&
         !pending_special_wait;
}

void TextManager::set_text_buff(size_t slot, int32_t w, int32_t h) {
  TextItem& it = items[slot];
  // Negative sizes become 0 and only the low 16 bits are kept: 70000 becomes 4464.
  it.w = static_cast<uint16_t>(static_cast<uint32_t>(std::max(w, 0)) & 0xFFFF);
  it.h = static_cast<uint16_t>(static_cast<uint32_t>(std::max(h, 0)) & 0xFFFF);
  // A new slot starts at the current effective scale, not below 1.
  it.scale = std::max(effective_scale_, 1.0f);
  reset_runtime_raster(it);
  it.line_head_forbidden_chars.clear();
  it.text_content.clear();
  it.content_text.clear();
  it.tokens.clear();
  it.text_font_idx1 = it.text_font_idx2 = -2;
  it.text_size1 = 16;
  it.text_size2 = 12;
  it.outline_size1 = it.outline_size2 = 0;
  it.shadow_distance = 0;
  it.special_unit_mode = it.ruby_text_mode = it.wait_control_mode = 0;
  it.line_gap_y = it.main_gap_x = 0;
  it.line_start_x = it.wrap_reserve_right = 0;
  it.ruby_extra_y = it.ruby_gap_x = 0;
  it.skip_mode = 0;
  it.is_suspended = false;
  it.x = it.y = 0;
  it.speed = 0;
  // From here on, tick and skip_all handle the slot.
  it.loaded = true;
  it.elapsed = 0;
  it.total_chars = it.visible_chars = 0;
  it.wait_points.clear();
  it.next_wait_index = 0;
  it.pending_wait_ms = 0;
  it.pending_special_wait = false;
  it.reveal_accumulator_us = 0;
  it.needs_reraster = true;
  it.dirty = true;
}

void TextManager::set_text_clear(size_t slot) {
  TextItem& it = items[slot];
  // An unloaded slot is ignored. The slot's settings and speed survive; only the text, the reveal
  // and any print wait are dropped.
  if (!it.loaded) return;
  reset_runtime_raster(it);
  it.text_content.clear();
  it.content_text.clear();
  it.tokens.clear();
  it.wait_points.clear();
  it.elapsed = 0;
  it.pending_wait_ms = 0;
  it.total_chars = it.visible_chars = it.next_wait_index = 0;
  it.reveal_accumulator_us = 0;
  it.pending_special_wait = false;
  it.needs_reraster = false;
  it.sync_print = false;
  it.print_waiter.reset();
  it.dirty = true;
}

void TextManager::set_text_speed(size_t slot, int32_t speed) {
  TextItem& it = items[slot];
  it.speed = speed;
  it.elapsed = 0;
  it.pending_wait_ms = 0;
  it.pending_special_wait = false;
  it.reveal_accumulator_us = 0;
  it.applied_units = 0;
  // Speed 0 shows the existing text at once; any other speed, including a negative one that defers
  // to the default, restarts the reveal from unit 0.
  it.visible_chars = speed == 0 ? it.total_chars : 0;
  it.next_wait_index = 0;
  it.invalidate_raster();
  it.needs_reraster = true;
  it.dirty = true;
}

void TextManager::set_text_suspend_chr(size_t slot, std::string_view text) {
  TextItem& it = items[slot];
  it.line_head_forbidden_chars = utf8::decode(text);
  it.invalidate_raster();
  it.needs_reraster = true;
  it.dirty = true;
}

void TextManager::apply_scale_to_slot(TextItem& item, float target) {
  const float want = std::max(target, 1.0f);
  // An unchanged scale keeps the current raster.
  if (std::fabs(item.scale - want) <= kScaleEpsilon) return;
  item.scale = want;
  // Only a slot in use (loaded or sized) loses its raster; otherwise only the scale is recorded.
  if (item.loaded || item.w != 0 || item.h != 0) {
    item.invalidate_raster();
    item.needs_reraster = true;
    item.dirty = true;
  }
}

void TextManager::set_render_scale(float scale) {
  // A non-finite scale or one below 1 is stored as 1.
  render_scale_ = (std::isfinite(scale) && scale >= 1.0f) ? scale : 1.0f;
  const float target = hidpi_enabled_ ? render_scale_ : 1.0f;
  // With HiDPI off the target is 1 whatever the render scale, so a render scale of 2 leaves the
  // slots at 1.
  if (std::fabs(target - effective_scale_) <= kScaleEpsilon) return;
  effective_scale_ = target;
  for (TextItem& item : items) apply_scale_to_slot(item, target);
}

void TextManager::set_hidpi_enabled(bool on) {
  if (on == hidpi_enabled_) return;
  hidpi_enabled_ = on;
  // Runs the stored render scale through set_render_scale again, which recomputes the effective
  // scale.
  set_render_scale(render_scale_);
}

std::vector<uint8_t> TextManager::take_raster_pixels(uint32_t slot, const TextSlotRasterImage& image) {
  TextItem& it = items[slot];
  // An incomplete upload gets a copy, and the visible buffer stays for later reveal steps to copy
  // into.
  if (!image.complete) return it.pixel_buffer;
  std::vector<uint8_t> pixels = std::move(it.pixel_buffer);
  // After the move the buffer is made empty, so apply_reveal_delta_to_current_target sees
  // mismatched sizes and copies nothing until a new raster exists.
  it.pixel_buffer.clear();
  // With the reveal finished, the full raster and queue are no longer needed, and applied_units is
  // set to the units shown.
  if (it.visible_chars >= it.total_chars && it.reveal_finished()) {
    it.full_raster.clear();
    it.reveal_queue.clear();
    it.applied_units = std::min(it.visible_chars, it.total_chars);
  }
  return pixels;
}

TextManagerSnapshotV1 TextManager::capture_snapshot_v1() const {
  TextManagerSnapshotV1 snap;
  snap.items.reserve(items.size());
  for (const TextItem& it : items) {
    TextItemSnapshotV1 s;
    copy_stored_fields(s, it);
    snap.items.push_back(std::move(s));
  }
  snap.readed_text = readed_text;
  return snap;
}

namespace {

Status validate_item(size_t index, const TextItemSnapshotV1& s) {
  auto bad = [&](std::string_view what) {
    return Error(ZanthoError::InvalidData, fmt::format("text slot {}: {}", index, what));
  };
  // Scripts only ever set these modes to 0..2.
  if (s.special_unit_mode > 2 || s.ruby_text_mode > 2 || s.wait_control_mode > 2) return bad("invalid markup mode");
  // The wait index may equal the count (all passed) but not exceed it.
  if (s.next_wait_index > s.wait_points.size()) return bad("wait index past the wait points");
  uint64_t last_unit = 0;
  // Wait values must be -1 (click) or above; units must not decrease and, when the total is known,
  // must not pass it.
  for (const WaitPoint& wp : s.wait_points) {
    if (wp.second < -1) return bad("invalid wait value");
    if (wp.first < last_unit) return bad("wait points out of order");
    last_unit = wp.first;
    if (s.total_chars != 0 && wp.first > s.total_chars) return bad("wait point past the text");
  }
  // A record must hold no pixels; capture_snapshot_v1 never writes them.
  if (!s.pixel_buffer.empty()) return bad("stored pixel buffer");
  return ok_status();
}

}  // namespace

Status TextManager::validate_snapshot_v1(const TextManagerSnapshotV1& snapshot) {
  // The slot count must be exactly kSlotCount; every slot is then checked before anything is
  // applied.
  if (snapshot.items.size() != kSlotCount) {
    return Error(ZanthoError::InvalidData,
                 fmt::format("text snapshot has {} slots, expected {}", snapshot.items.size(), kSlotCount));
  }
  for (size_t i = 0; i < snapshot.items.size(); ++i) ZANTHO_CHECK(validate_item(i, snapshot.items[i]));
  return ok_status();
}

Status TextManager::apply_snapshot_v1(const TextManagerSnapshotV1& snapshot) {
  ZANTHO_CHECK(validate_snapshot_v1(snapshot));

  // The slot vector is rebuilt only when its size is off.
  if (items.size() != kSlotCount) items.assign(kSlotCount, TextItem{});
  for (size_t i = 0; i < kSlotCount; ++i) {
    const TextItemSnapshotV1& s = snapshot.items[i];
    TextItem& it = items[i];
    copy_stored_fields(it, s);

    // The scale starts at 1 and apply_scale_to_slot below raises it to the current effective
    // scale.
    it.scale = 1.0f;
    reset_runtime_raster(it);
    it.reveal_accumulator_us = 0;
    it.needs_reraster = true;
    // Tokens are not stored, so they are rebuilt from the restored text and markup modes.
    it.tokens = tokenize_content_text(it.content_text, it.special_unit_mode, it.ruby_text_mode, it.wait_control_mode);
    // The shown units are clamped to the total when the total is known.
    if (it.total_chars != 0 && it.visible_chars > it.total_chars) it.visible_chars = it.total_chars;
    it.dirty = true;
    apply_scale_to_slot(it, effective_scale_);
  }
  readed_text = snapshot.readed_text;
  return ok_status();
}

bool TextManager::is_text_read(uint32_t n) const { return readed_text.test(n); }

bool TextManager::mark_text_read(uint32_t n) { return readed_text.set(n); }

size_t game_text_length(Nls nls, std::string_view utf8_text) {
  // For UTF-8 the byte length is the string's own size; other encodings count the bytes that
  // text_codec::encode produces.
  if (nls == Nls::UTF8) return utf8_text.size();
  return text_codec::encode(nls, utf8_text).size();
}

}  // namespace zantho
