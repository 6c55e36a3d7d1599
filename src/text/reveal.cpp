// The timed reveal: units of ink columns uncovered over time, held at pauses and
// click waits written in the text.
#include <algorithm>
#include <cmath>
#include <limits>

#include "text/text_manager.hpp"

namespace zantho {
namespace {

// Microseconds one unit lasts at an effective speed; 0 shows everything at once.
int64_t unit_duration_us(int32_t speed) {
  if (speed <= 0) return 0;
  // Speeds 1 to 10 are read as milliseconds per unit and larger ones as microseconds: speed 5
  // gives 5000 µs per unit, while speed 40 gives 40 µs.
  if (speed <= 10) return int64_t{speed} * 1000;
  return speed;
}

}  // namespace

// Walks reveal_queue, where each record covers `units` consecutive units of its rect and unit k
// sits at raster columns floor(c*k) up to ceil(c*(k+1)) from the rect's left edge. Only the
// records overlapping the range from applied_units to min(visible_chars, total_chars) are copied
// from full_raster into pixel_buffer.
void TextItem::apply_reveal_delta_to_current_target() {
  // Once take_raster_pixels has moved the visible buffer out, the sizes differ and nothing is
  // copied. applied_units then stays behind, so the gap is still covered later.
  if (applied_units >= visible_chars || pixel_buffer.size() != full_raster.size()) return;
  const uint64_t goal = std::min(visible_chars, total_chars);
  const float c = capped_scale();
  const uint32_t rw = raster_w_at(c), rh = raster_h_at(c);
  // full_raster must have been drawn at the current capped scale; a raster drawn at another scale
  // would put the columns in the wrong place.
  if (uint64_t{rw} * rh * 4 != full_raster.size()) return;
  uint64_t t = 0;
  // t is the count of units before the current record. A record with an empty rect is skipped
  // before t grows, so its units count toward no position.
  for (const RevealQueueItem& rec : reveal_queue) {
    if (rec.rect.is_empty()) continue;
    if (t >= goal) break;
    const uint64_t n = static_cast<uint64_t>(std::max(rec.units, 0));
    if (applied_units < t + n) {
      // Example: t=10, n=8, applied 12, goal 15 gives from=2 and to=5; at c=1.5 that is lo=3 and
      // hi=8, so columns 3 to 7 of the rect are copied.
      const uint64_t from = applied_units > t ? applied_units - t : 0;
      const uint64_t to = std::min(goal > t ? goal - t : 0, n);
      if (from < to) {
        const RectI32 r = RectI32::clamp_to_buffer(rec.rect, static_cast<int32_t>(rw), static_cast<int32_t>(rh));
        const int64_t lo = static_cast<int64_t>(std::floor(double{c} * static_cast<double>(from)));
        const int64_t hi = static_cast<int64_t>(std::ceil(double{c} * static_cast<double>(to)));
        const int64_t start = std::min<int64_t>(std::max<int64_t>(lo, 0), r.w);
        // The strip is clamped into the rect's width, so rounding at a large scale cannot reach
        // past the rect's right edge.
        const int64_t count = std::clamp<int64_t>(hi - lo, 0, r.w - start);
        for (int32_t row = r.y; row < r.y + r.h && count > 0; ++row) {
          const size_t at = (static_cast<size_t>(row) * rw + static_cast<size_t>(r.x + start)) * 4;
          // Four bytes per pixel (RGBA), copied row by row at the same offset in both buffers,
          // since they share dimensions.
          std::copy_n(full_raster.data() + at, static_cast<size_t>(count) * 4, pixel_buffer.data() + at);
        }
      }
    }
    t += n;
  }
  // Recorded even when no columns were copied, so the same units are never copied twice.
  applied_units = goal;
}

// Each slot checks, in order: a click wait, then a timed wait, then the speed. A frame that ends a
// wait still goes on to reveal in that same frame.
void TextManager::tick(uint32_t delta_ms, int32_t default_speed, bool click) {
  for (TextItem& it : items) {
    if (!it.loaded || it.is_suspended) continue;
    // A click wait holds the slot until a frame with a click. The accumulator is reset, so the
    // time spent waiting does not come out as a burst of units.
    if (it.pending_special_wait) {
      if (!click) continue;
      it.pending_special_wait = false;
      it.reveal_accumulator_us = 0;
      it.dirty = true;
    }
    // A timed wait uses up the frame's milliseconds. In the frame that ends it, the accumulator is
    // reset and that whole frame is then counted toward the reveal.
    if (it.pending_wait_ms != 0) {
      if (delta_ms < it.pending_wait_ms) {
        it.pending_wait_ms -= delta_ms;
        continue;
      }
      it.pending_wait_ms = 0;
      it.reveal_accumulator_us = 0;
    }
    // A negative slot speed takes the default speed; an effective speed of 0 (or below) shows the
    // whole text at once.
    const int64_t d = unit_duration_us(it.speed < 0 ? default_speed : it.speed);
    if (d <= 0) {
      if (it.visible_chars != it.total_chars) {
        it.visible_chars = it.total_chars;
        // When the slot is due to be drawn again anyway, the copy is left to that new raster.
        if (!it.needs_reraster) it.apply_reveal_delta_to_current_target();
        it.dirty = true;
      }
      continue;
    }
    const uint64_t sum = uint64_t{it.elapsed} + delta_ms;
    // elapsed saturates at the uint32 maximum instead of wrapping.
    it.elapsed = static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
    const int64_t add = int64_t{delta_ms} * 1000;
    it.reveal_accumulator_us = it.reveal_accumulator_us > std::numeric_limits<int64_t>::max() - add
                                   ? std::numeric_limits<int64_t>::max()
                                   : it.reveal_accumulator_us + add;
    // Whole units due this frame, with the remainder carried: d=5000 µs, a carry of 3000 and a 16
    // ms frame give 19000, so n=3 and 4000 is carried.
    const int64_t n = it.reveal_accumulator_us / d;
    it.reveal_accumulator_us %= d;
    if (n < 1) continue;
    const uint64_t un = static_cast<uint64_t>(n);
    const uint64_t plus = it.visible_chars > std::numeric_limits<uint64_t>::max() - un
                              ? std::numeric_limits<uint64_t>::max()
                              : it.visible_chars + un;
    uint64_t target = std::min(plus, it.total_chars);
    // Wait points at or before the units already shown have been passed and are skipped.
    while (it.next_wait_index < it.wait_points.size() &&
           it.wait_points[it.next_wait_index].first <= it.visible_chars) {
      ++it.next_wait_index;
    }
    if (it.next_wait_index < it.wait_points.size()) {
      const auto [unit, value] = it.wait_points[it.next_wait_index];
      // A wait inside this frame's advance stops the reveal at its unit and arms it. Example:
      // visible 10, n=5 and a 300 ms wait at unit 12 give target 12 and pending_wait_ms 300. A
      // value of 0 only stops the reveal there for this frame.
      if (unit <= target) {
        it.reveal_accumulator_us = 0;
        if (value < 0) it.pending_special_wait = true;
        else if (value > 0) it.pending_wait_ms = static_cast<uint32_t>(value);
        ++it.next_wait_index;
        target = unit;
      }
    }
    // No new units means no copy and no redraw flag.
    if (target == it.visible_chars) continue;
    it.visible_chars = target;
    if (!it.needs_reraster) it.apply_reveal_delta_to_current_target();
    it.dirty = true;
  }
}

void TextManager::skip_all() {
  for (TextItem& it : items) {
    if (!it.loaded || it.is_suspended) continue;
    // Slots that are already complete with no wait pending are left untouched, so they are not
    // marked dirty again.
    if (it.visible_chars == it.total_chars && it.pending_wait_ms == 0 && !it.pending_special_wait) continue;
    it.pending_wait_ms = 0;
    it.pending_special_wait = false;
    it.visible_chars = it.total_chars;
    // Marking every wait point passed is what lets reveal_finished hold afterwards.
    it.next_wait_index = it.wait_points.size();
    it.reveal_accumulator_us = 0;
    if (!it.needs_reraster) it.apply_reveal_delta_to_current_target();
    it.dirty = true;
  }
}

std::vector<uint32_t> TextManager::collect_completed_sync_print_waiters() {
  std::vector<uint32_t> out;
  for (TextItem& it : items) {
    // A sync print finishes when its slot's reveal has finished. The waiter is reported once, and
    // the flag is cleared so a later frame does not report it again.
    if (!it.sync_print || !it.reveal_finished()) continue;
    if (it.print_waiter) out.push_back(*it.print_waiter);
    it.print_waiter.reset();
    it.sync_print = false;
  }
  if (!restored_waiters_.empty()) {
    // Only the first 32 slots have a bit. An unloaded slot counts as finished.
    for (size_t i = 0; i < items.size() && i < 32; ++i)
      if (!items[i].loaded || items[i].reveal_finished()) restored_unfinished_ &= ~(uint32_t{1} << i);
    // The restored threads are all released together, only once every slot they wait for has
    // finished.
    if (restored_unfinished_ == 0) {
      out.insert(out.end(), restored_waiters_.begin(), restored_waiters_.end());
      restored_waiters_.clear();
    }
  }
  return out;
}

std::vector<uint32_t> TextManager::restart_print_waits(std::vector<uint32_t> waiting_threads) {
  restored_unfinished_ = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    TextItem& it = items[i];
    it.print_waiter.reset();
    it.sync_print = false;
    // One bit for each loaded slot whose reveal the load left unfinished.
    if (i < 32 && it.loaded && !it.reveal_finished()) restored_unfinished_ |= uint32_t{1} << i;
  }
  restored_waiters_.clear();
  // With nothing unfinished, every thread is handed straight back and none is kept.
  if (restored_unfinished_ == 0) return waiting_threads;
  restored_waiters_ = std::move(waiting_threads);
  return {};
}

void TextManager::forget_restored_waiter(uint32_t thread) {
  // Thread 0 clears the whole list; any other thread number removes each of its entries.
  if (thread == 0) {
    restored_waiters_.clear();
    return;
  }
  std::erase(restored_waiters_, thread);
}

}  // namespace zantho
