/*
 * Reads and writes the global save by binding GameData's fields as references into a
 * GlobalSaveWorld, which the versioned load and save functions fill or read. Binding holds the
 * cursor id as a signed copy, plus font fields used when the world has no fonts. It must outlive
 * the bound world. Volatile globals go through two lambdas that take or restore them on the global
 * store.
 */
#include "world/global_save.hpp"

#include "vm/global.hpp"
#include "vm/variant_snapshot.hpp"
#include "saves/global_savedata.hpp"

namespace zantho {
namespace {

// The world's fields the record travels through. The cursor id is unsigned in
// the world and signed in the record; it is copied through `cursor`.
struct Binding {
  int32_t cursor = 0;
  // These font values receive whatever the load writes when no fonts exist, and are discarded
  // afterwards.
  int32_t font_id = -2;
  std::string font_name = "MS Gothic";
};

// The result refers to b's fields, so b must outlive every use of it.
GlobalSaveWorld<Variant> bind(GameData& world, Binding& b) {
  b.cursor = int32_t(world.current_cursor_id);
  FontEnumerator* fonts = world.fonts ? &*world.fonts : nullptr;
  int32_t& font_id = fonts ? fonts->system_fontface_id : b.font_id;
  std::string& font_name = fonts ? fonts->current_font_name : b.font_name;
  return GlobalSaveWorld<Variant>{
      world.flags,
      world.motion.text_manager.readed_text,
      world.save,
      b.cursor,
      world.render_flag,
      world.is_first_frame,
      world.close_immediate,
      font_id,
      font_name,
      fonts ? int32_t(fonts->custom_face_count()) : 0,
      [] {
        auto g = lock_globals();
        return VolatileGlobals<Variant>{g->non_volatile_count, g->volatile_count, g->snapshot_volatile_globals()};
      },
      [](const VolatileGlobals<Variant>& v) {
        lock_globals()->restore_volatile_globals(v.non_volatile_count, v.volatile_count, v.values);
      },
  };
}

}  // namespace

Result<bool> load_global_savedata(GameData& world) {
  Binding b;
  GlobalSaveWorld<Variant> bound = bind(world, b);
  auto applied = try_load_global_savedata_v1(bound);
  // The cursor is copied back only when the load succeeded and a record was applied.
  if (applied.ok() && *applied) world.current_cursor_id = uint32_t(b.cursor);
  return applied;
}

Status save_global_savedata(GameData& world) {
  Binding b;
  // Saving copies the cursor in, and nothing is copied back afterwards.
  return save_global_savedata_v1(bind(world, b));
}

}  // namespace zantho
