// Script functions for snow, the main dissolve and lip motions.
#include <fmt/format.h>

#include "syscalls/families.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::syscalls::other_anm";

// The inclusive bounds and the two log texts for one Snow argument; entry i of kSnowArgs checks
// script argument i + 1, because argument 0 is the snow slot id.
struct SnowArg {
  int32_t lo, hi;
  const char* type_message;
  const char* range_message;
};

// Arguments 1..17 of Snow, in argument order.
constexpr SnowArg kSnowArgs[] = {
    {0, 4096, "snow: invalid width type", "snow: width should be in range 0..4096"},
    {0, 4096, "snow: invalid height type", "snow: height should be in range 0..4096"},
    {0, 4095, "snow: invalid arg3 type", "snow: arg3 should be in range 0..4095"},
    {2, 64, "snow: invalid arg4 type", "snow: arg4 should be in range 2..64"},
    {2, 64, "snow: invalid speed type", "snow: arg5 should be in range 2..64"},
    {1, 16, "snow: invalid arg6 type", "snow: arg6 should be in range 1..16"},
    {10, 10000, "snow: invalid arg7 type", "snow: arg7 should be in range 10..10000"},
    {10, 10000, "snow: invalid arg8 type", "snow: arg8 should be in range 10..10000"},
    {1, 1024, "snow: invalid arg9 type", "snow: arg9 should be in range 1..1024"},
    {1, 1024, "snow: invalid arg10 type", "snow: arg10 should be in range 1..1024"},
    {-4096, 4096, "snow: invalid arg11 type", "snow: arg11 should be in range -4096..4096"},
    {-4096, 4096, "snow: invalid arg12 type", "snow: arg12 should be in range -4096..4096"},
    {0, 1024, "snow: invalid arg13 type", "snow: arg13 should be in range 0..1024"},
    {0, 255, "snow: invalid arg14 type", "snow: arg14 should be in range 0..255"},
    {0, 255, "snow: invalid arg15 type", "snow: arg15 should be in range 0..255"},
    {10, 10000, "snow: invalid arg16 type", "snow: arg16 should be in range 10..10000"},
    {0, 255, "snow: invalid arg17 type", "snow: arg17 should be in range 0..255"},
};

// The slot id must be 0 or 1, and its failures log at warning level. The 17 remaining arguments
// are checked in order, and the first bad one logs at error level and returns Nil. The slot is
// therefore either fully reconfigured or left untouched.
Result<Variant> snow(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_WARN(kTarget, "snow: invalid id type");
    return Variant();
  }
  if (args[0].as_int() < 0 || args[0].as_int() > 1) {
    ZLOG_WARN(kTarget, "snow: id should be in range 0..1");
    return Variant();
  }
  int32_t v[17];
  for (size_t i = 0; i < 17; ++i) {
    const Variant& a = args[i + 1];
    const SnowArg& rule = kSnowArgs[i];
    if (!a.is_int()) {
      ZLOG_ERROR(kTarget, "{}", rule.type_message);
      return Variant();
    }
    if (a.as_int() < rule.lo || a.as_int() > rule.hi) {
      ZLOG_ERROR(kTarget, "{}", rule.range_message);
      return Variant();
    }
    v[i] = a.as_int();
  }
  // Fields are filled by argument position, so the order matters: argument 16 (v[15]) goes to
  // period_mid and argument 17 (v[16]) to color_mid, after the colour bounds rather than next to
  // the period and colour pairs they belong with.
  SnowConfig c;
  c.width = v[0];
  c.height = v[1];
  c.graph_base = v[2];
  c.flake_width = v[3];
  c.flake_height = v[4];
  c.variants = v[5];
  c.period_min = v[6];
  c.period_max = v[7];
  c.flake_count = v[8];
  c.speed_y = v[9];
  c.speed_x = v[10];
  c.speed_period = v[11];
  c.jitter = v[12];
  c.color_min = v[13];
  c.color_max = v[14];
  c.period_mid = v[15];
  c.color_mid = v[16];
  // The current screen size is passed along with the config.
  world.motion.snow_motions.push_motion(static_cast<uint32_t>(args[0].as_int()), c, world.screen_width(),
                                        world.screen_height());
  return Variant();
}

// Only the slot's enabled flag changes; its config from Snow stays as it was. A bad id is logged
// and ignored.
Result<Variant> snow_switch(GameData& world, const SyscallArgs& args, bool on) {
  const char* name = on ? "snow_start" : "snow_stop";
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "{}: invalid id type", name);
  } else if (args[0].as_int() < 0 || args[0].as_int() > 1) {
    ZLOG_ERROR(kTarget, "{}: id should be in range 0..1", name);
  } else {
    world.motion.snow_motions.slots[static_cast<size_t>(args[0].as_int())].enabled = on;
  }
  return Variant();
}

Result<Variant> snow_start(GameData& world, const SyscallArgs& args) { return snow_switch(world, args, true); }
Result<Variant> snow_stop(GameData& world, const SyscallArgs& args) { return snow_switch(world, args, false); }

// After the 1..300000 duration check, argument 1 picks the mode: a text is a mask file, an Int is
// a coloured fade-out, and any other kind is a coloured fade-in.
Result<Variant> dissolve(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "dissolve: invalid duration type");
    return Variant();
  }
  const int32_t duration = args[0].as_int();
  if (duration < 1 || duration > 300000) {
    ZLOG_ERROR(kTarget, "dissolve: duration should be in range 1..300000");
    return Variant();
  }
  MainDissolve& d = world.motion.dissolve;
  const Variant& kind = args[1];
  if (kind.is_text()) {
    const std::string path(kind.text());
    auto bytes = world.game_files().read_file(path);
    // A failed mask read is the one case in this file that returns an error to the caller, with
    // the path added as context.
    if (!bytes.ok()) return std::move(bytes).error().context(fmt::format("dissolve: read mask {}", path));
    GraphBuff mask;
    ZANTHO_CHECK(mask.load_mask(path, *bytes, world.motion.max_picture_side));
    // The new mask's generation is one past the one it replaces, so the two always differ, even
    // when the same file is reloaded.
    mask.generation = d.mask.generation + 1;
    d.mask = std::move(mask);
    d.dur_ms = static_cast<uint32_t>(duration);
    d.elapsed_ms = 0;
    // Mask dissolves start at alpha 1, while both coloured modes start at 0.
    d.alpha = 1;
    // Only a literal True as argument 2 selects fade in-out; Int 1 or any other value gives a
    // plain fade-in.
    d.dissolve_type = args[2].kind() == VariantKind::True ? DissolveType::MaskFadeInOut : DissolveType::MaskFadeIn;
    ++d.serial;
    return Variant();
  }
  if (kind.is_int()) {
    const int32_t color = kind.as_int();
    // A colour outside 1..255 returns Nil before anything is written, so the current dissolve
    // keeps running unchanged.
    if (color < 1 || color > 255) return Variant();
    d.dissolve_type = DissolveType::ColoredFadeOut;
    d.dur_ms = static_cast<uint32_t>(duration);
    d.elapsed_ms = 0;
    d.alpha = 0;
    ++d.serial;
    d.color_id = static_cast<uint32_t>(color);
    // Arguments 3..6 give the rectangle, and a non-Int falls back to the whole screen. Each value
    // is cut to its low 16 bits, so 70000 becomes 4464.
    int16_t* rect[4] = {&d.prim.x, &d.prim.y, &d.prim.w, &d.prim.h};
    const int32_t whole[4] = {0, 0, static_cast<int32_t>(world.screen_width()),
                              static_cast<int32_t>(world.screen_height())};
    for (size_t i = 0; i < 4; ++i) {
      const Variant& v = args[3 + i];
      *rect[i] = static_cast<int16_t>(static_cast<uint32_t>(v.is_int() ? v.as_int() : whole[i]) & 0xFFFF);
    }
    return Variant();
  }
  // Nil, True, a Float or a Table: fade in from the last colour.
  d.dissolve_type = DissolveType::ColoredFadeIn;
  // The colour id and rectangle are not touched here, so they keep the values left by the last
  // coloured fade-out.
  d.dur_ms = static_cast<uint32_t>(duration);
  d.elapsed_ms = 0;
  d.alpha = 0;
  ++d.serial;
  return Variant();
}

// The value a lip message shows: an Int's number, else the debug form.
std::string shown(const Variant& v) { return v.is_int() ? std::to_string(v.as_int()) : v.debug(); }

// Bounds are inclusive, and a failure logs the message together with the shown value.
std::optional<int32_t> lip_int(const Variant& v, int32_t lo, int32_t hi, const char* message) {
  if (v.is_int() && v.as_int() >= lo && v.as_int() <= hi) return v.as_int();
  ZLOG_ERROR(kTarget, "{}: {}", message, shown(v));
  return std::nullopt;
}

// A Nil type clears the id's lip motion. Otherwise the type must be 0..3, followed by three
// picture and duration pairs checked in order; the first bad one logs and returns Nil without
// changing anything.
Result<Variant> lip_anim(GameData& world, const SyscallArgs& args) {
  auto id = lip_int(args[0], 1, 4095, "lip_anim: invalid id");
  if (!id) return Variant();
  LipMotionContainer& lips = world.motion.lip_motions;
  if (args[1].is_nil()) {
    lips.clear(static_cast<int16_t>(*id));
    return Variant();
  }
  if (!args[1].is_int() || args[1].as_int() < 0 || args[1].as_int() > 3) {
    ZLOG_ERROR(kTarget, "lip_anim: invalid typ: {}", args[1].debug());
    return Variant();
  }
  const int32_t channel = args[1].as_int();
  auto pic0 = lip_int(args[2], 1, 4095, "lip_anim: invalid id2");
  if (!pic0) return Variant();
  auto ms0 = lip_int(args[3], 1, 300000, "lip_anim: invalid duration");
  if (!ms0) return Variant();
  auto pic1 = lip_int(args[4], 1, 4095, "lip_anim: invalid id3");
  if (!pic1) return Variant();
  auto ms1 = lip_int(args[5], 1, 300000, "lip_anim: invalid duration2");
  if (!ms1) return Variant();
  // The third picture starts at 0 so that a Nil argument passes, and it is the only picture that
  // may be 0.
  std::optional<int32_t> pic2 = 0;
  if (!args[6].is_nil()) pic2 = lip_int(args[6], 0, 4095, "lip_anim: invalid id4");
  if (!pic2) return Variant();
  auto ms2 = lip_int(args[7], 1, 300000, "lip_anim: invalid duration3");
  if (!ms2) return Variant();
  lips.set_motion(static_cast<int16_t>(*id), channel, *pic0, *ms0, *pic1, *ms1, *pic2, *ms2);
  return Variant();
}

// A Nil or Int 0 flag stops, while True or any other Int runs. Other kinds are logged and ignored.
Result<Variant> lip_sync(GameData& world, const SyscallArgs& args) {
  auto id = lip_int(args[0], 1, 4095, "lip_sync: invalid id");
  if (!id) return Variant();
  const Variant& flag = args[1];
  bool run;
  if (flag.is_nil() || (flag.is_int() && flag.as_int() == 0)) {
    run = false;
  } else if (flag.kind() == VariantKind::True || flag.is_int()) {
    run = true;
  } else {
    ZLOG_ERROR(kTarget, "lip_sync: invalid sync flag: {}", shown(flag));
    return Variant();
  }
  LipMotionContainer& lips = world.motion.lip_motions;
  // Only when stopping, one tick with kLipResetDelta runs over the whole lip container before the
  // id's state is reset.
  if (!run) lips.tick(world.motion.prim_manager, {}, kLipResetDelta, false);
  // If the id has no lip motion, nothing more happens. Otherwise its state becomes 2 (run) or 1
  // (stop), and its step, playing flag and elapsed time are reset.
  if (LipMotion* m = lips.find(static_cast<int16_t>(*id))) {
    m->state = run ? 2 : 1;
    m->step = 0;
    m->playing = false;
    m->elapsed = 0;
  }
  return Variant();
}

const SyscallEntry kEntries[] = {
    entry<snow>("Snow"), entry<snow_start>("SnowStart"), entry<snow_stop>("SnowStop"),
    entry<dissolve>("Dissolve"), entry<lip_anim>("LipAnim"), entry<lip_sync>("LipSync"),
};

}  // namespace

std::span<const SyscallEntry> other_anm_syscalls() { return kEntries; }

}  // namespace zantho
