// Scripts are outside input: any sequence of text, font, backlog and gaiji calls
// with any arguments, interleaved with frames of any length (skipping ones and
// ones with a click), must not crash, and the text state it leaves must save and
// restore.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "syscalls/syscall_table.hpp"
#include "../support/fuzz_input.hpp"
#include "../support/reused_world.hpp"
#include "world/scene_update.hpp"
#include "world/game_data.hpp"

namespace {

using namespace zantho;

constexpr const char* kNames[] = {
    "TextBuff",     "TextClear",      "TextColor",   "TextFont",      "TextFontCount", "TextFontGet",
    "TextFontName", "TextFontSet",    "TextFormat",  "TextFunction",  "TextOutSize",   "TextPause",
    "TextPos",      "TextPrint",      "TextRepaint", "TextShadowDist", "TextSize",     "TextSkip",
    "TextSpace",    "TextSpeed",      "TextSuspendChr", "TextTest",   "HistoryGet",    "HistorySet",
    "GaijiLoad",    "PrimSetText",    "MotionAlpha",
};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

// Pieces of text that exercise the markup, line breaking and both scripts.
constexpr const char* kPieces[] = {"あ", "漢", "字", "。", "[", "|", "]", "{", "}", "<", ">",
                                   "1",  "0",  "\n", "a",  " ", "g", "ー", "」", "{}", "{3}"};
constexpr size_t kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);

struct Reader : fuzz::ByteReader {
  int32_t value() { return ByteReader::value(1000); }
  std::string text() {
    std::string out;
    const size_t n = u8() % 24;
    for (size_t i = 0; i < n; ++i) out += kPieces[u8() % kPieceCount];
    return out;
  }
  Variant arg() {
    switch (u8() % 7) {
      case 0: return Variant();
      case 1: return Variant::real(static_cast<float>(value()));
      case 2: return Variant::string(text());
      case 3: return Variant::const_string(text(), static_cast<uint32_t>(value()));
      default: return Variant::integer(value());
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t script = size - size / 4;
  static fuzz::ReusedWorld reused;
  auto files = std::make_shared<fuzz::InputFiles>(std::vector<uint8_t>(data + script, data + size));
  GameData* world = &reused.fresh(files);
  Reader r{std::span<const uint8_t>(data, script)};
  int calls = 0;
  while (!r.done() && calls++ < 128) {
    const uint8_t op = r.u8();
    if (op >= 0xF0) {
      // A frame: up to 4 s; bit 2 skips, bit 0 clicks, bit 1 changes the HiDPI scale.
      if (op & 1) world->input.notify_mouse_down(InputManager::kLeftKey);
      world->input.frame_rollover();
      world->input.notify_mouse_up(InputManager::kLeftKey);
      if (op & 2) world->motion.text_manager.set_render_scale(1.0f + float(r.u8() % 4) * 0.5f);
      TesskaScene::advance_world(*world, r.u8() * 16u, (op & 4) != 0);
      continue;
    }
    const char* name = kNames[op % kNameCount];
    std::vector<Variant> args;
    const size_t count = r.u8() % 8;
    for (size_t i = 0; i < count; ++i) args.push_back(r.arg());
    // Slots as large as the script format allows are legal but cost gigabytes; keep them screen-sized.
    if (std::string_view(name) == "TextBuff") {
      for (size_t i = 1; i < args.size() && i < 3; ++i)
        if (args[i].is_int()) args[i] = Variant::integer(args[i].as_int() % 1024);
    }
    world->current_thread_id = r.u8() % 32;
    (void)world->do_syscall(name, std::move(args));
  }
  // Whatever the script did, its own saved state restores.
  MotionManager* restored = &reused.fresh_motion_manager();
  if (!restored->apply_snapshot_v1(world->motion.capture_snapshot_v1(), *files).ok()) std::abort();
  reused.put_back();
  return 0;
}
