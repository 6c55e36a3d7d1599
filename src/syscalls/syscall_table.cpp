/*
 * Builds the name-to-handler table that scripts call through. Every family's entries are inserted
 * first. Then each name from the catalogue and the extra list that still has no handler gets a
 * stub that warns and answers Nil. SYSCALL_TBL keeps one table in a function-local static and
 * hands out a const reference to it.
 */
#include "syscalls/syscall_table.hpp"

#include <mutex>

#include "syscalls/families.hpp"
#include "base/logger.hpp"

namespace zantho {

const std::vector<std::string_view>& syscall_catalogue() {
  // The views point at string literals, so they stay valid for the whole process.
  static const std::vector<std::string_view> names = {
    "AudioLoad", "AudioPlay", "AudioSilentOn", "AudioState", "AudioStop", "AudioType", "AudioVol",
    "BREAKPOINT", "ColorSet", "ControlMask", "ControlPulse", "CursorChange", "CursorMove",
    "CursorShow", "Debmess", "Dissolve", "DissolveWait", "ExitDialog", "ExitMode", "FlagGet",
    "FlagSet", "FloatToInt", "GaijiLoad", "GraphLoad", "GraphRGB", "HistoryGet", "HistorySet",
    "InputFlash", "InputGetCursIn", "InputGetCursX", "InputGetCursY", "InputGetDown",
    "InputGetEvent", "InputGetRepeat", "InputGetState", "InputGetUp", "InputGetWheel",
    "InputSetClick", "IntToText", "LipAnim", "LipSync", "Load", "MenuMessSkip", "MotionAlpha",
    "MotionAlphaStop", "MotionAlphaTest", "MotionAnim", "MotionAnimStop", "MotionAnimTest",
    "MotionMove", "MotionMoveR", "MotionMoveRStop", "MotionMoveRTest", "MotionMoveS2",
    "MotionMoveS2Stop", "MotionMoveS2Test", "MotionMoveStop", "MotionMoveTest", "MotionMoveZ",
    "MotionMoveZStop", "MotionMoveZTest", "MotionPause", "Movie", "MovieState", "MovieStop",
    "PartsAssign", "PartsLoad", "PartsMotion", "PartsMotionPause", "PartsMotionStop",
    "PartsMotionTest", "PartsRGB", "PartsSelect", "PrimExitGroup", "PrimGroupIn", "PrimGroupMove",
    "PrimGroupOut", "PrimHit", "PrimSetAlpha", "PrimSetBlend", "PrimSetDraw", "PrimSetNull",
    "PrimSetOP", "PrimSetRS", "PrimSetRS2", "PrimSetSnow", "PrimSetSprt", "PrimSetText",
    "PrimSetTile", "PrimSetUV", "PrimSetWH", "PrimSetXY", "PrimSetZ", "Rand", "SaveCreate",
    "SaveData", "SaveThumbSize", "SaveWrite", "Snow", "SnowStart", "SnowStop", "SoundLoad",
    "SoundMasterVol", "SoundPlay", "SoundSilentOn", "SoundStop", "SoundType", "SoundTypeVol",
    "SoundVol", "SysAtSkipName", "SysProjFolder", "TextBuff", "TextClear", "TextColor", "TextFont",
    "TextFontCount", "TextFontGet", "TextFontName", "TextFontSet", "TextFormat", "TextFunction",
    "TextOutSize", "TextPause", "TextPos", "TextPrint", "TextRepaint", "TextShadowDist", "TextSize",
    "TextSkip", "TextSpace", "TextSpeed", "TextSuspendChr", "TextTest", "ThreadExit", "ThreadNext",
    "ThreadRaise", "ThreadSleep", "ThreadStart", "ThreadWait", "TimerGet", "TimerSet",
    "TimerSuspend", "TitleMenu", "V3DMotion", "V3DMotionPause", "V3DMotionStop", "V3DMotionTest",
    "V3DSet", "WindowMode",
  };
  return names;
}

namespace {
// Keys outside the catalogue: three aliases and the older dialect's functions.
const std::vector<std::string_view>& extra_keys() {
  // Some of these names get real handlers from the families (AudioLoad2, TextReprint and SoundPan
  // among them); the others end up as stubs.
  static const std::vector<std::string_view> names = {
    "AudioLoad2", "GraphLoad2", "TextReprint", "ChrAdd", "ChrGetRGB", "ChrGetVol", "ConfigDisplay",
    "ConfigEtc", "ConfigSet", "ConfigSound", "LoadFile", "LoadQuick", "LoadTitle", "MoviePlay",
    "PrimSetClip", "QuickCopy", "QuickState", "SaveFile", "SaveLoadMenu", "SaveName", "SaveQuick",
    "SaveTitle", "SoundPan", "TextDataGet", "TextDataSet", "TextHistory", "TextHyphenation",
  };
  return names;
}
}  // namespace

// Ignores the world and the arguments; a script that calls the name just gets Nil back.
Result<Variant> UnimplementedNamed::call(GameData&, const SyscallArgs&) const {
  ZLOG_WARN("zantho::syscalls::syscall_table", "Unimplemented syscall: {}", name_);
  return Variant();
}

// insert_or_assign makes family order decide which handler wins a duplicated name. The stub pass
// checks contains first, so a stub never replaces a handler, and a name listed twice is stubbed
// only once.
SyscallTable build_syscall_table() {
  SyscallTable table;
  // Explicit handlers, family by family; a later entry for a key replaces an earlier one.
  for (const auto& family : syscall_families())
    for (const SyscallEntry& e : family) table.insert_or_assign(std::string(e.name), std::make_shared<FnSyscaller>(e.fn, e.from_script));
  // Every remaining key answers as not implemented, so all 176 keys are present.
  for (const auto& names : {syscall_catalogue(), extra_keys()})
    for (std::string_view name : names)
      if (!table.contains(name)) table.emplace(std::string(name), std::make_shared<UnimplementedNamed>(std::string(name)));
  return table;
}

const SyscallTable& SYSCALL_TBL() {
  // A function-local static is initialised once even with concurrent first callers, so the table
  // is built exactly once.
  static const SyscallTable table = build_syscall_table();
  return table;
}

}  // namespace zantho
