// Picture slots and the primitive tree, as scripts build them.
#include "syscalls/families.hpp"
#include "world/game_data.hpp"
#include "base/trace.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::syscalls::graph";

// The message argument: the debug form for a wrong kind, the number when out of range.
std::string shown(const Variant& v) { return v.is_int() ? std::to_string(v.as_int()) : v.debug(); }

// True only for an Int inside the inclusive bounds; every other kind counts as out of range.
bool in_range(const Variant& v, int32_t lo, int32_t hi) { return v.is_int() && v.as_int() >= lo && v.as_int() <= hi; }

// A primitive id the script may change (1..4095); logs "<worker>: invalid id : {}" otherwise.
std::optional<int16_t> prim_id(const Variant& v, const char* worker, int32_t lo = 1) {
  // The default lower bound of 1 keeps primitive 0 out; prim_set_blend passes 0 and so can reach
  // it.
  if (in_range(v, lo, kPrimCount - 1)) return int16_t(v.as_int());
  ZLOG_ERROR(kTarget, "{}: invalid id : {}", worker, shown(v));
  return std::nullopt;
}

// Keeps the low 16 bits as a signed value: 70000 becomes 4464 and 65535 becomes -1. Callers check
// is_int first.
int16_t low16(const Variant& v) { return int16_t(uint16_t(uint32_t(v.as_int()))); }
// Nil and every other non-Int give 0, so a missing coordinate lands at the origin.
int16_t int_or_zero(const Variant& v) { return v.is_int() ? low16(v) : 0; }
// Keeps scale within 100..10000, which holds the 1000 that retyped primitives start from; 50
// becomes 100 and 20000 becomes 10000.
int16_t clamp_scale(int32_t v) { return int16_t(std::clamp(v, 100, 10000)); }
int16_t normalise_rotation(int32_t v) {
  // The % result takes the sign of v, so -90 stays -90 and the add turns it into 3510; 7200 gives
  // 0.
  int32_t r = v % 3600;
  return int16_t(r < 0 ? r + 3600 : r);
}

// Scans primitives from 1 up to kPrimCount - 1 and marks those whose picture comes from graph_id.
// These are sprites that use it directly, and text primitives whose slot 0..31 maps to
// kTextGraphBase plus that slot.
void mark_pictures_changed(MotionManager& motion, int32_t graph_id) {
  for (int16_t id = 1; id < kPrimCount; ++id) {
    Prim& p = motion.prim_manager.prim(id);
    bool shows = (p.typ == PrimType::PrimTypeSprt && p.texture_id == graph_id) ||
                 (p.typ == PrimType::PrimTypeText && p.text_index >= 0 && p.text_index < 32 &&
                  kTextGraphBase + p.text_index == graph_id);
    if (shows) p.set_changed();
  }
}

Result<Variant> graph_load(GameData& world, const SyscallArgs& args) {
  // Graph ids run from 0 to kGraphCount - 1, unlike primitive ids, which start at 1.
  if (!in_range(args[0], 0, kGraphCount - 1)) {
    ZLOG_ERROR(kTarget, "graph_load: invalid id : {}", shown(args[0]));
    return Variant();
  }
  uint16_t id = uint16_t(args[0].as_int());
  // A Nil path unloads the slot, and this path marks no primitive as changed.
  if (args[1].is_nil()) {
    world.motion.unload_graph(id);
    return Variant();
  }
  if (!args[1].is_text()) {
    ZLOG_ERROR(kTarget, "graph_load: invalid path : {}", args[1].debug());
    return Variant();
  }
  std::string path(args[1].text());
  // Marking comes only after both the file read and the texture load, limited by max_picture_side,
  // have passed their macros.
  ZANTHO_TRY(auto bytes, world.game_files().read_file(path));
  ZANTHO_CHECK(world.motion.graphs[id].load_texture(path, bytes, world.motion.max_picture_side));
  mark_pictures_changed(world.motion, id);
  return Variant();
}

Result<Variant> graph_rgb(GameData& world, const SyscallArgs& args) {
  if (!in_range(args[0], 0, kGraphCount - 1)) {
    ZLOG_ERROR(kTarget, "graph_rgb: invalid id : {}", shown(args[0]));
    return Variant();
  }
  int32_t tone[3];
  const char* names[3] = {"r", "g", "b"};
  for (int i = 0; i < 3; ++i) {
    const Variant& v = args[size_t(i) + 1];
    if (!v.is_int()) {
      ZLOG_ERROR(kTarget, "graph_rgb: invalid {} : {}", names[i], v.debug());
      return Variant();
    }
    // A tone outside 0..200 falls back to 100, so 250 becomes 100. A non-Int aborts the call
    // before any tone is applied.
    tone[i] = (v.as_int() < 0 || v.as_int() > 200) ? 100 : v.as_int();
  }
  // All three channels are checked before this single call, so one bad channel leaves the graph
  // untouched.
  world.motion.graph_color_tone(uint16_t(args[0].as_int()), tone[0], tone[1], tone[2], world.game_files());
  return Variant();
}

Result<Variant> prim_set_z(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_z");
  if (!id) return Variant();
  Prim& p = world.motion.prim_manager.prim(*id);
  // True turns 3D on and keeps z. An Int also sets z, clamped to 100..10000. Nil, False or
  // anything else turns 3D off and leaves z as it was.
  if (args[1].kind() == VariantKind::True) {
    p.attr |= prim_attr::k3d;
  } else if (args[1].is_int()) {
    p.z = int16_t(std::clamp(args[1].as_int(), 100, 10000));
    p.attr |= prim_attr::k3d;
  } else {
    p.attr &= ~prim_attr::k3d;
  }
  p.set_changed();
  return Variant();
}

Result<Variant> prim_set_op(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_op");
  if (!id) return Variant();
  Prim& p = world.motion.prim_manager.prim(*id);
  // Non-sprite primitives return here without being marked as changed.
  if (p.typ != PrimType::PrimTypeSprt) return Variant();
  bool set = false;
  if (args[1].is_int()) { p.opx = low16(args[1]); set = true; }
  if (args[2].is_int()) { p.opy = low16(args[2]); set = true; }
  // kOwnOrigin is set only when at least one coordinate was given, but the primitive is marked as
  // changed either way.
  if (set) p.attr |= prim_attr::kOwnOrigin;
  p.set_changed();
  return Variant();
}

Result<Variant> prim_set_rs(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_rs");
  if (!id) return Variant();
  Prim& p = world.motion.prim_manager.prim(*id);
  if (args[1].is_int()) p.rotation = normalise_rotation(args[1].as_int());
  // One Int scales both axes alike. Without it, y is copied from x, so a non-uniform scale set by
  // PrimSetRS2 becomes uniform.
  if (args[2].is_int()) p.factor_x = p.factor_y = clamp_scale(args[2].as_int());
  else p.factor_y = p.factor_x;
  p.set_changed();
  return Variant();
}

Result<Variant> prim_set_rs2(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_rs2");
  if (!id) return Variant();
  Prim& p = world.motion.prim_manager.prim(*id);
  // Rotation and the two scales are each optional; a non-Int leaves that field as it was.
  if (args[1].is_int()) p.rotation = normalise_rotation(args[1].as_int());
  if (args[2].is_int()) p.factor_x = clamp_scale(args[2].as_int());
  if (args[3].is_int()) p.factor_y = clamp_scale(args[3].as_int());
  p.set_changed();
  return Variant();
}

Result<Variant> prim_set_uv(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_uv");
  if (!id) return Variant();
  // Both coordinates must be Ints; unlike in PrimSetXY, a Nil is refused here.
  if (!args[1].is_int()) {
    ZLOG_ERROR(kTarget, "prim_set_uv: invalid u : {}", args[1].debug());
    return Variant();
  }
  if (!args[2].is_int()) {
    ZLOG_ERROR(kTarget, "prim_set_uv: invalid v : {}", args[2].debug());
    return Variant();
  }
  Prim& p = world.motion.prim_manager.prim(*id);
  p.u = low16(args[1]);
  p.v = low16(args[2]);
  // Setting source coordinates marks the primitive as using its own source rectangle, as PrimSetWH
  // also does.
  p.attr |= prim_attr::kOwnSource | prim_attr::kChanged;
  return Variant();
}

// Two coordinates that may each be Nil (kept); anything else refuses the call.
bool pair_ok(const SyscallArgs& args, const char* worker, const char* a, const char* b) {
  if (!args[1].is_int() && !args[1].is_nil()) {
    ZLOG_ERROR(kTarget, "{}: invalid {} : {}", worker, a, args[1].debug());
    return false;
  }
  if (!args[2].is_int() && !args[2].is_nil()) {
    ZLOG_ERROR(kTarget, "{}: invalid {} : {}", worker, b, args[2].debug());
    return false;
  }
  return true;
}

Result<Variant> prim_set_wh(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_wh");
  // pair_ok runs before the primitive is touched, so a bad h cannot leave w applied.
  if (!id || !pair_ok(args, "prim_set_wh", "w", "h")) return Variant();
  Prim& p = world.motion.prim_manager.prim(*id);
  if (args[1].is_int()) p.w = low16(args[1]);
  if (args[2].is_int()) p.h = low16(args[2]);
  p.attr |= prim_attr::kChanged | prim_attr::kOwnSource;
  return Variant();
}

Result<Variant> prim_set_xy(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_xy");
  if (!id || !pair_ok(args, "prim_set_xy", "x", "y")) return Variant();
  Prim& p = world.motion.prim_manager.prim(*id);
  if (args[1].is_int()) p.x = low16(args[1]);
  if (args[2].is_int()) p.y = low16(args[2]);
  p.set_changed();
  return Variant();
}

Result<Variant> prim_set_draw(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_draw");
  if (!id) return Variant();
  // Only 0 and 1 are accepted, and 1 turns drawing on.
  if (!in_range(args[1], 0, 1)) {
    ZLOG_ERROR(kTarget, "prim_set_draw: invalid draw : {}", shown(args[1]));
    return Variant();
  }
  world.motion.prim_manager.prim(*id).draw_flag = args[1].as_int() == 1;
  return Variant();
}

Result<Variant> prim_set_alpha(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_alpha");
  if (!id) return Variant();
  // Alpha must already be a byte; 256 is refused rather than wrapped.
  if (!in_range(args[1], 0, 255)) {
    ZLOG_ERROR(kTarget, "prim_set_alpha: invalid alpha : {}", shown(args[1]));
    return Variant();
  }
  world.motion.prim_manager.prim(*id).alpha = uint8_t(args[1].as_int());
  return Variant();
}

Result<Variant> prim_set_blend(GameData& world, const SyscallArgs& args) {
  // The lower bound is 0 here, so the blend of primitive 0 can be set.
  auto id = prim_id(args[0], "prim_set_blend", 0);
  if (!id) return Variant();
  if (!in_range(args[1], 0, 1)) {
    ZLOG_ERROR(kTarget, "prim_set_blend: invalid blend : {}", shown(args[1]));
    return Variant();
  }
  world.motion.prim_manager.prim(*id).blend = args[1].as_int() == 1;
  return Variant();
}

// The writes shared by snow and sprite primitives after retyping.
void reset_sprite_like(Prim& p, const SyscallArgs& args) {
  // Sets the defaults after retyping. Scale 1000 and z 1000 lie inside the clamped ranges, and x
  // and y come from arguments 2 and 3, or 0 when those are not Ints.
  p.opx = p.opy = 0;
  p.alpha = 255;
  p.blend = false;
  p.rotation = 0;
  p.factor_x = p.factor_y = 1000;
  p.u = p.v = 0;
  p.w = p.h = 0;
  p.x = int_or_zero(args[2]);
  p.y = int_or_zero(args[3]);
  p.z = 1000;
}

Result<Variant> prim_set_snow(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_snow");
  if (!id) return Variant();
  if (!in_range(args[1], 0, 1)) {
    ZLOG_ERROR(kTarget, "prim_set_snow: invalid mode : {}", shown(args[1]));
    return Variant();
  }
  // The primitive is retyped first, so the writes below land on fresh state. attr is zeroed last,
  // which drops the 3D, own-origin and own-source bits.
  world.motion.prim_manager.prim_init_with_type(*id, PrimType::PrimTypeSnow);
  Prim& p = world.motion.prim_manager.prim(*id);
  reset_sprite_like(p, args);
  p.attr = 0;
  return Variant();
}

Result<Variant> prim_set_sprt(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_sprt");
  if (!id) return Variant();
  // Source ids from -2 upward are accepted, so both negative values pass through to texture_id.
  if (!in_range(args[1], -2, kGraphCount - 1)) {
    ZLOG_ERROR(kTarget, "prim_set_sprt: invalid src : {}", shown(args[1]));
    return Variant();
  }
  world.motion.prim_manager.prim_init_with_type(*id, PrimType::PrimTypeSprt);
  Prim& p = world.motion.prim_manager.prim(*id);
  reset_sprite_like(p, args);
  p.texture_id = int16_t(args[1].as_int());
  // Zeroing attr after the init discards any bits that prim_init_with_type may have set.
  p.attr = 0;
  return Variant();
}

Result<Variant> prim_set_text(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_text");
  if (!id) return Variant();
  if (!in_range(args[1], 0, 31)) {
    ZLOG_ERROR(kTarget, "prim_set_text: invalid text_id : {}", shown(args[1]));
    return Variant();
  }
  world.motion.prim_manager.prim_init_with_type(*id, PrimType::PrimTypeText);
  Prim& p = world.motion.prim_manager.prim(*id);
  p.alpha = 255;
  p.blend = false;
  p.x = int_or_zero(args[2]);
  p.y = int_or_zero(args[3]);
  p.text_index = int16_t(args[1].as_int());
  // Only the lowest attribute bit is cleared here, whereas sprite and snow retyping zero all of
  // attr.
  p.attr &= 0xFFFFFFFEu;
  return Variant();
}

Result<Variant> prim_set_tile(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_set_tile");
  if (!id) return Variant();
  world.motion.prim_manager.prim_init_with_type(*id, PrimType::PrimTypeTile);
  Prim& p = world.motion.prim_manager.prim(*id);
  p.alpha = 255;
  p.blend = false;
  p.x = int_or_zero(args[2]);
  p.y = int_or_zero(args[3]);
  // Width and height come from arguments 4 and 5, or 0 when those are not Ints.
  p.w = int_or_zero(args[4]);
  p.h = int_or_zero(args[5]);
  p.tile = 255;
  // The tile stays 255 unless the first argument is an Int in -1..255, so 300 or Nil both leave
  // 255.
  if (in_range(args[1], -1, 255)) p.tile = int16_t(args[1].as_int());
  return Variant();
}

Result<Variant> prim_set_null(GameData& world, const SyscallArgs& args) {
  // A bad id is ignored without a log, as in the group handlers below.
  if (in_range(args[0], 1, kPrimCount - 1))
    world.motion.prim_manager.prim_init_with_type(int16_t(args[0].as_int()), PrimType::PrimTypeNone);
  return Variant();
}

Result<Variant> prim_group_in(GameData& world, const SyscallArgs& args) {
  // The first argument must be 1 or more, while the second may be 0. They are passed in swapped
  // order, and the result is ignored, so a refused link goes unreported.
  if (in_range(args[0], 1, kPrimCount - 1) && in_range(args[1], 0, kPrimCount - 1)) {
    // A link that would make the tree loop is refused inside the tree itself.
    (void)world.motion.prim_manager.set_prim_group_in(int16_t(args[1].as_int()), int16_t(args[0].as_int()));
  }
  return Variant();
}

Result<Variant> prim_group_move(GameData& world, const SyscallArgs& args) {
  // Both ids must be 1 or more and are passed to prim_move in swapped order; its result is
  // ignored.
  if (in_range(args[0], 1, kPrimCount - 1) && in_range(args[1], 1, kPrimCount - 1))
    (void)world.motion.prim_manager.prim_move(int16_t(args[1].as_int()), int16_t(args[0].as_int()));
  return Variant();
}

Result<Variant> prim_group_out(GameData& world, const SyscallArgs& args) {
  if (in_range(args[0], 1, kPrimCount - 1)) world.motion.prim_manager.unlink_prim(int16_t(args[0].as_int()));
  return Variant();
}

Result<Variant> prim_exit_group(GameData& world, const SyscallArgs& args) {
  // A non-Int returns before tracing, but an out-of-range Int is still traced; only an id in
  // 0..kPrimCount-1 becomes custom_root.
  if (!args[0].is_int()) return Variant();
  if (trace::on(trace::kPrim)) ZLOG_INFO("zantho::trace", "prim_exit_group: id={}", args[0].as_int());
  if (in_range(args[0], 0, kPrimCount - 1)) world.motion.prim_manager.custom_root = uint16_t(args[0].as_int());
  return Variant();
}

Result<Variant> prim_hit(GameData& world, const SyscallArgs& args) {
  auto id = prim_id(args[0], "prim_hit");
  if (!id) return Variant();
  const InputManager& in = world.input;
  // The hit test uses the cursor as last recorded in the input manager, and passes on the second
  // argument by its truth.
  return Variant::boolean(world.motion.prim_hit(*id, args[1].truthy(), in.cursor_inside, in.cursor_x, in.cursor_y));
}

// Registers an external-character glyph picture under a key and a pixel size.
Result<Variant> gaiji_load(GameData& world, const SyscallArgs& args) {
  const Variant& code = args[0];
  const Variant& size = args[1];
  const Variant& fname = args[2];
  // The checks run in the order file name, size kind, size range, code kind, empty code; only the
  // first failure is logged.
  if (!fname.is_text()) {
    ZLOG_ERROR(kTarget, "gaiji_load: invalid fname : {}", fname.debug());
    return Variant();
  }
  if (!size.is_int()) {
    ZLOG_ERROR(kTarget, "gaiji_load: invalid size : {}", size.debug());
    return Variant();
  }
  if (!in_range(size, 12, 64)) {
    ZLOG_ERROR(kTarget, "gaiji_load: size out of range {} (expected 12..=64)", size.as_int());
    return Variant();
  }
  if (!code.is_text()) {
    ZLOG_ERROR(kTarget, "gaiji_load: invalid code : {}", code.debug());
    return Variant();
  }
  if (code.text().empty()) {
    ZLOG_ERROR(kTarget, "gaiji_load: empty code : {}", code.debug());
    return Variant();
  }
  std::string path(fname.text());
  ZANTHO_TRY(auto bytes, world.game_files().read_file(path));
  // A size in 12..64 fits uint8_t without loss.
  ZANTHO_CHECK(world.motion.set_gaiji(std::string(code.text()), uint8_t(size.as_int()), path, bytes));
  return Variant();
}

// GraphLoad and GraphLoad2 share one handler.
const SyscallEntry kEntries[] = {
    entry<gaiji_load>("GaijiLoad"), entry<graph_load>("GraphLoad"), entry<graph_load>("GraphLoad2"),
    entry<graph_rgb>("GraphRGB"), entry<prim_set_z>("PrimSetZ"), entry<prim_set_op>("PrimSetOP"),
    entry<prim_set_rs>("PrimSetRS"), entry<prim_set_rs2>("PrimSetRS2"), entry<prim_set_uv>("PrimSetUV"),
    entry<prim_set_wh>("PrimSetWH"), entry<prim_set_xy>("PrimSetXY"), entry<prim_set_draw>("PrimSetDraw"),
    entry<prim_set_alpha>("PrimSetAlpha"), entry<prim_set_blend>("PrimSetBlend"),
    entry<prim_set_snow>("PrimSetSnow"), entry<prim_set_sprt>("PrimSetSprt"),
    entry<prim_set_text>("PrimSetText"), entry<prim_set_tile>("PrimSetTile"),
    entry<prim_set_null>("PrimSetNull"), entry<prim_group_in>("PrimGroupIn"),
    entry<prim_group_move>("PrimGroupMove"), entry<prim_group_out>("PrimGroupOut"),
    entry<prim_exit_group>("PrimExitGroup"), entry<prim_hit>("PrimHit"),
};

}  // namespace

std::span<const SyscallEntry> graph_syscalls() { return kEntries; }

}  // namespace zantho
