// Script functions that start, stop, test and pause motions: position,
// rotation, scale, depth, alpha, sprite animations and the camera.
#include "syscalls/args.hpp"
#include "syscalls/families.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::syscalls::motion";
// Upper bound shared by every duration argument checked through duration_arg; the lower bound is
// 1.
constexpr int32_t kMaxDuration = 300000;

// Logs the message at error level and returns Nil, so a handler can reject an argument in one
// return statement; the script gets Nil, never an error result.
Variant refuse(const char* message) {
  ZLOG_ERROR(kTarget, "{}", message);
  return Variant();
}

// A primitive id checked on its low 16 bits (65537 is primitive 1).
std::optional<int16_t> low16_prim(const Variant& v, const char* not_int_message) {
  if (!v.is_int()) {
    ZLOG_ERROR(kTarget, "{}", not_int_message);
    return std::nullopt;
  }
  // Only the low 16 bits count: the Int is reinterpreted as uint32 and masked, so 65537 (0x10001)
  // is read as 1, and -1 becomes 0xFFFF = 65535, which the range test then rejects.
  const auto low = static_cast<uint16_t>(static_cast<uint32_t>(v.as_int()) & 0xFFFF);
  // Accepted range is 1..4095 after masking; 0 is refused.
  if (low < 1 || low > 4095) {
    ZLOG_ERROR(kTarget, "prim_id must be between 1 and 4096");
    return std::nullopt;
  }
  return static_cast<int16_t>(low);
}

// A non-Int logs the fixed "Invalid duration" text, and an out-of-range Int logs the caller's
// message; a valid value comes back unchanged.
std::optional<int32_t> duration_arg(const Variant& v, const char* range_message) {
  if (!v.is_int()) {
    ZLOG_ERROR(kTarget, "Invalid duration");
    return std::nullopt;
  }
  if (v.as_int() < 1 || v.as_int() > kMaxDuration) {
    ZLOG_ERROR(kTarget, "{}", range_message);
    return std::nullopt;
  }
  return v.as_int();
}

// Motion types 1..5; anything else starts nothing, silently.
std::optional<uint8_t> eased_type(const Variant& v) {
  if (!v.is_int() || v.as_int() < 1 || v.as_int() > 5) return std::nullopt;
  return static_cast<uint8_t>(v.as_int());
}

// Any non-Int, Nil included, keeps the prim's current value. An Int is cut to its low 16 bits and
// read as signed, so 70000 (0x11170) gives 4464 and 40000 gives -25536.
int16_t low16_or(const Variant& v, int16_t current) {
  return v.is_int() ? static_cast<int16_t>(static_cast<uint32_t>(v.as_int()) & 0xFFFF) : current;
}

constexpr const char* kDurationRange = "Duration must be between 1 and 300000";

// Arguments are id, start x, start y, dest x, dest y, duration, type and a flag. The id is checked
// first, then durations and type; any failure returns Nil before push_motion, so nothing starts. A
// non-Nil argument 7 sets push_motion's last parameter.
Result<Variant> motion_move(GameData& world, const SyscallArgs& args) {
  auto id = low16_prim(args[0], "Invalid id");
  if (!id) return Variant();
  // The prim is read before the coordinates because every non-Int coordinate falls back to its
  // current x or y.
  const Prim& p = world.motion.prim_manager.get_prim_immutable(*id);
  const int16_t sx = low16_or(args[1], p.x), sy = low16_or(args[2], p.y);
  const int16_t dx = low16_or(args[3], p.x), dy = low16_or(args[4], p.y);
  auto dur = duration_arg(args[5], kDurationRange);
  if (!dur) return Variant();
  auto type = eased_type(args[6]);
  if (!type) return Variant();
  world.motion.move_motions.push_motion(static_cast<uint32_t>(*id), sx, sy, dx, dy, *dur, *type, !args[7].is_nil());
  return Variant();
}

enum class SingleField { Rotation, Z };

// MotionMoveR and MotionMoveZ share one argument layout (id, src, dst, duration, type, flag); only
// the field used for defaults and the target container differ.
Result<Variant> single_value_motion(GameData& world, const SyscallArgs& args, SingleField field) {
  auto id = low16_prim(args[0], "Invalid id");
  if (!id) return Variant();
  const Prim& p = world.motion.prim_manager.get_prim_immutable(*id);
  const int16_t current = field == SingleField::Rotation ? p.rotation : p.z;
  const int16_t src = low16_or(args[1], current), dst = low16_or(args[2], current);
  auto dur = duration_arg(args[3], kDurationRange);
  if (!dur) return Variant();
  auto type = eased_type(args[4]);
  if (!type) return Variant();
  const bool reverse = !args[5].is_nil();
  if (field == SingleField::Rotation) {
    world.motion.rotation_motions.push_motion(static_cast<uint32_t>(*id), src, dst, *dur, *type, reverse);
  } else {
    world.motion.z_motions.push_motion(static_cast<uint32_t>(*id), src, dst, *dur, *type, reverse);
  }
  return Variant();
}

Result<Variant> motion_move_r(GameData& world, const SyscallArgs& args) {
  return single_value_motion(world, args, SingleField::Rotation);
}

Result<Variant> motion_move_z(GameData& world, const SyscallArgs& args) {
  return single_value_motion(world, args, SingleField::Z);
}

Result<Variant> motion_move_s2(GameData& world, const SyscallArgs& args) {
  auto id = low16_prim(args[0], "Invalid id");
  if (!id) return Variant();
  const Prim& p = world.motion.prim_manager.get_prim_immutable(*id);
  // Scale factors outside 100..10000 mean the current factor, silently.
  auto factor = [](const Variant& v, int16_t current) {
    auto f = syscall_args::int_in(v, 100, 10000);
    return f ? static_cast<int16_t>(*f) : current;
  };
  // The script's order is start x, dest x, start y, dest y, unlike MotionMove's start x, start y,
  // dest x, dest y; push_motion still receives sx, sy, dx, dy.
  const int16_t sx = factor(args[1], p.factor_x), dx = factor(args[2], p.factor_x);
  const int16_t sy = factor(args[3], p.factor_y), dy = factor(args[4], p.factor_y);
  auto dur = duration_arg(args[5], kDurationRange);
  if (!dur) return Variant();
  auto type = eased_type(args[6]);
  if (!type) return Variant();
  world.motion.scale_motions.push_motion(static_cast<uint32_t>(*id), sx, sy, dx, dy, *dur, *type, !args[7].is_nil());
  return Variant();
}

// The id is checked as a whole Int, without low16_prim's masking, so 65537 is refused here while
// the other motion starts read it as 1.
Result<Variant> motion_alpha(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) return refuse("Invalid alpha motion id");
  const int32_t id = args[0].as_int();
  if (id < 1 || id > 4095) return refuse("prim_id must be between 1 and 4095");
  const uint8_t current = world.motion.prim_manager.get_prim_immutable(static_cast<int16_t>(id)).alpha;
  // An alpha outside 0..255, or not an Int, keeps the prim's current alpha instead of refusing.
  auto alpha = [&](const Variant& v) {
    auto a = syscall_args::int_in(v, 0, 255);
    return a ? static_cast<uint8_t>(*a) : current;
  };
  const uint8_t src = alpha(args[1]), dst = alpha(args[2]);
  auto dur = duration_arg(args[3], kDurationRange);
  if (!dur) return Variant();
  // The type is never refused here: only Int 1 gives type 1, and anything else, Nil or 3 included,
  // gives 0.
  const uint8_t type = args[4].is_int() && args[4].as_int() == 1 ? 1 : 0;
  ZANTHO_CHECK(world.motion.alpha_motions.push_motion(static_cast<uint32_t>(id), src, dst, *dur, type,
                                                       !args[5].is_nil()));
  return Variant();
}

// Stop and test of the eased kinds.
template <class Container>
Result<Variant> stop_eased(Container& c, const SyscallArgs& args) {
  // An invalid id is logged by low16_prim and nothing is stopped; the result is Nil either way.
  if (auto id = low16_prim(args[0], "Invalid id")) c.stop(static_cast<uint32_t>(*id));
  return Variant();
}

template <class Container>
Result<Variant> test_eased(const Container& c, const SyscallArgs& args) {
  auto id = low16_prim(args[0], "Invalid id");
  // An invalid id answers false, not Nil.
  return Variant::boolean(id && c.test(static_cast<uint32_t>(*id)));
}

Result<Variant> motion_move_stop(GameData& w, const SyscallArgs& a) { return stop_eased(w.motion.move_motions, a); }
Result<Variant> motion_move_r_stop(GameData& w, const SyscallArgs& a) {
  return stop_eased(w.motion.rotation_motions, a);
}
Result<Variant> motion_move_z_stop(GameData& w, const SyscallArgs& a) { return stop_eased(w.motion.z_motions, a); }
Result<Variant> motion_move_s2_stop(GameData& w, const SyscallArgs& a) { return stop_eased(w.motion.scale_motions, a); }
Result<Variant> motion_move_test(GameData& w, const SyscallArgs& a) { return test_eased(w.motion.move_motions, a); }
Result<Variant> motion_move_r_test(GameData& w, const SyscallArgs& a) {
  return test_eased(w.motion.rotation_motions, a);
}
Result<Variant> motion_move_z_test(GameData& w, const SyscallArgs& a) { return test_eased(w.motion.z_motions, a); }
Result<Variant> motion_move_s2_test(GameData& w, const SyscallArgs& a) {
  return test_eased(w.motion.scale_motions, a);
}

// The stop goes through low16_prim, so it takes 65537 as id 1 even though MotionAlpha itself would
// refuse that id.
Result<Variant> motion_alpha_stop(GameData& world, const SyscallArgs& args) {
  if (auto id = low16_prim(args[0], "Invalid alpha motion id")) {
    world.motion.alpha_motions.stop(static_cast<uint32_t>(*id));
  }
  return Variant();
}

Result<Variant> motion_alpha_test(GameData& world, const SyscallArgs& args) {
  auto id = low16_prim(args[0], "Invalid id");
  return Variant::boolean(id && world.motion.alpha_motions.test(static_cast<uint32_t>(*id)));
}

// Unlike the starts, id 0 is accepted (0..4095), and the id is not masked. A Nil flag queries and
// returns Int 1 or 0; an Int other than 0 or 1 is ignored silently, returning Nil.
Result<Variant> motion_pause(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) return refuse("Invalid id");
  const int32_t id = args[0].as_int();
  if (id < 0 || id > 4095) return refuse("prim_id must be between 0 and 4095");
  // A mutable reference is taken because the pause flag is written through it.
  Prim& p = world.motion.prim_manager.prim(static_cast<int16_t>(id));
  const Variant& flag = args[1];
  if (flag.is_nil()) return Variant::integer(p.is_paused ? 1 : 0);
  if (!flag.is_int()) return refuse("Invalid pause value");
  if (flag.as_int() == 0 || flag.as_int() == 1) p.is_paused = flag.as_int() == 1;
  return Variant();
}

// A non-Int gives 0, and a negative Int wraps, so -1 becomes 4294967295.
uint32_t int_or_zero(const Variant& v) { return v.is_int() ? static_cast<uint32_t>(v.as_int()) : 0; }

// No argument is range-checked here; the sprite container decides. Mode Int 1 or lower, negatives
// included, calls set_motion with mode 1, and Int 2 calls it with mode 2. Anything else, such as
// Nil, 3 or a text, appends to the id's existing animation instead.
Result<Variant> motion_anim(GameData& world, const SyscallArgs& args) {
  const uint32_t id = int_or_zero(args[0]);
  const auto sprt = static_cast<int32_t>(int_or_zero(args[1]));
  const auto time = static_cast<int32_t>(int_or_zero(args[2]));
  SpriteAnimContainer& anims = world.motion.sprite_anims;
  const Variant& mode = args[3];
  // The container's refusals are not the script's concern: nothing starts.
  if (mode.is_int() && mode.as_int() <= 1) {
    (void)anims.set_motion(id, sprt, time, 1);
  } else if (mode.is_int() && mode.as_int() == 2) {
    (void)anims.set_motion(id, sprt, time, 2);
  } else {
    (void)anims.append_motion(id, sprt, time);
  }
  return Variant();
}

Result<Variant> motion_anim_stop(GameData& world, const SyscallArgs& args) {
  world.motion.sprite_anims.remove(int_or_zero(args[0]));
  return Variant();
}

Result<Variant> motion_anim_test(GameData& world, const SyscallArgs& args) {
  return Variant::boolean(world.motion.sprite_anims.test(int_or_zero(args[0])));
}

// Each destination axis follows the same rule: Nil keeps the camera's current coordinate, an Int
// replaces it unmasked as a full 32-bit value, and any other kind refuses with that axis's message
// before duration and type are looked at.
Result<Variant> v3d_motion(GameData& world, const SyscallArgs& args) {
  V3dMotionContainer& cam = world.motion.v3d_motion;
  const int32_t current[3] = {cam.x, cam.y, cam.z};
  const char* messages[3] = {"Invalid dest_x", "Invalid dest_y", "Invalid dest_z"};
  int32_t dest[3];
  for (size_t i = 0; i < 3; ++i) {
    const Variant& v = args[i];
    if (v.is_nil()) {
      dest[i] = current[i];
    } else if (v.is_int()) {
      dest[i] = v.as_int();
    } else {
      return refuse(messages[i]);
    }
  }
  auto dur = duration_arg(args[3], kDurationRange);
  if (!dur) return Variant();
  auto type = eased_type(args[4]);
  if (!type) return Variant();
  cam.start(dest[0], dest[1], dest[2], *dur, *type, !args[5].is_nil());
  return Variant();
}

Result<Variant> v3d_motion_stop(GameData& world, const SyscallArgs&) {
  world.motion.v3d_motion.stop();
  return Variant();
}

Result<Variant> v3d_motion_test(GameData& world, const SyscallArgs&) {
  return Variant::boolean(world.motion.v3d_motion.running());
}

// Same protocol as MotionPause, applied to the camera: Nil queries, 0 or 1 sets, and other Ints
// are ignored.
Result<Variant> v3d_motion_pause(GameData& world, const SyscallArgs& args) {
  V3dMotionContainer& cam = world.motion.v3d_motion;
  const Variant& flag = args[0];
  if (flag.is_nil()) return Variant::integer(cam.paused ? 1 : 0);
  if (!flag.is_int()) return refuse("Invalid pause value");
  if (flag.as_int() == 0 || flag.as_int() == 1) cam.paused = flag.as_int() == 1;
  return Variant();
}

// Sets the camera coordinates directly, without a motion; an axis whose argument is not an Int
// keeps its value.
Result<Variant> v3d_set(GameData& world, const SyscallArgs& args) {
  V3dMotionContainer& cam = world.motion.v3d_motion;
  if (args[0].is_int()) cam.x = args[0].as_int();
  if (args[1].is_int()) cam.y = args[1].as_int();
  if (args[2].is_int()) cam.z = args[2].as_int();
  return Variant();
}

// Maps each script name to its handler; motion_syscalls hands out this table.
const SyscallEntry kEntries[] = {
    entry<motion_move>("MotionMove"), entry<motion_move_stop>("MotionMoveStop"),
    entry<motion_move_test>("MotionMoveTest"), entry<motion_move_r>("MotionMoveR"),
    entry<motion_move_r_stop>("MotionMoveRStop"), entry<motion_move_r_test>("MotionMoveRTest"),
    entry<motion_move_z>("MotionMoveZ"), entry<motion_move_z_stop>("MotionMoveZStop"),
    entry<motion_move_z_test>("MotionMoveZTest"), entry<motion_move_s2>("MotionMoveS2"),
    entry<motion_move_s2_stop>("MotionMoveS2Stop"), entry<motion_move_s2_test>("MotionMoveS2Test"),
    entry<motion_alpha>("MotionAlpha"), entry<motion_alpha_stop>("MotionAlphaStop"),
    entry<motion_alpha_test>("MotionAlphaTest"), entry<motion_pause>("MotionPause"),
    entry<motion_anim>("MotionAnim"), entry<motion_anim_stop>("MotionAnimStop"),
    entry<motion_anim_test>("MotionAnimTest"), entry<v3d_motion>("V3DMotion"),
    entry<v3d_motion_stop>("V3DMotionStop"), entry<v3d_motion_test>("V3DMotionTest"),
    entry<v3d_motion_pause>("V3DMotionPause"), entry<v3d_set>("V3DSet"),
};

}  // namespace

// The span refers to a namespace-scope array, so it stays valid for the whole program.
std::span<const SyscallEntry> motion_syscalls() { return kEntries; }

}  // namespace zantho
