/*
 * Exercises the text, font, read-mark, gaiji and backlog syscalls by running them through the
 * game's syscall table against one fresh GameData per test. The fixture collects every Error-level
 * log message, so tests can compare the exact errors a call produces as well as its return value.
 * Each test then inspects slot state, the queued thread requests or the picture slots. The world's
 * requests are drained after each check so cases do not see one another's leftovers. Global index
 * 4 supplies the default reveal speed that a slot with speed -1 falls back to when it prints.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "syscalls/syscall_table.hpp"
#include "vm/global.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

// Short builders for syscall arguments; C makes a script-constant string whose offset is what read
// marks are keyed on, and N is the nil value.
Variant I(int32_t v) { return Variant::integer(v); }
Variant S(std::string s) { return Variant::string(std::move(s)); }
Variant C(std::string s, uint32_t offset) { return Variant::const_string(std::move(s), offset); }
const Variant N;
// Same kind and value, as the logs would show them.
bool operator==(const Variant& a, const Variant& b) { return a.debug() == b.debug(); }

// Concatenates unit n times; n of zero gives an empty string.
std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Each test gets its own GameData wired to the shared syscall table, plus a log capture that keeps
// only Error-level messages in errors.
class TextSyscalls : public ::testing::Test {
 protected:
  TextSyscalls()
      : capture_([this](logger::Level level, std::string_view, std::string_view message) {
          if (level == logger::Level::Error) errors.emplace_back(message);
        }) {
    world.syscalls = &SYSCALL_TBL();
    // The globals are process-wide, so they are sized before the test and cleared again in the
    // destructor so no value set here reaches the next test.
    auto globals = lock_globals();
    globals->init(4, 4);
  }
  ~TextSyscalls() override { lock_globals()->init(0, 0); }
  // A failed syscall fails the test and yields nil, so callers can compare results without
  // checking status themselves.
  Variant call(std::string_view name, std::vector<Variant> args = {}) {
    auto r = world.do_syscall(name, std::move(args));
    EXPECT_TRUE(r.ok()) << name;
    return r.ok() ? std::move(r).value() : Variant();
  }
  TextItem& item(size_t id) { return world.motion.text_manager.items[id]; }
  // Takes every queued request, leaving the queue empty for the next check.
  std::deque<ThreadRequest> requests() { return world.requests.take_all(); }

  GameData world;
  std::vector<std::string> errors;
  logger::ScopedCapture capture_;
};

// Each bad call must return nil, log exactly its own message and leave the text manager snapshot
// and the request queue untouched; ids are valid only from 0 up to 31, so both -1 and 32 are
// rejected.
TEST_F(TextSyscalls, BadSlotIdsAreLoggedAndChangeNothing) {
  struct Case {
    const char* name;
    std::vector<Variant> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"TextBuff", {N, I(10), I(10)}, "text_buff: invalid id type"},
      {"TextBuff", {I(32), I(10), I(10)}, "text_buff: id should be in range 0..32"},
      {"TextClear", {Variant::real(1.0f)}, "text_clear: invalid id type"},
      {"TextPrint", {I(-1), S("a")}, "text_print: id should be in range 0..32"},
      {"TextPrint", {I(0), I(5)}, "text_print: invalid content type"},
      {"TextColor", {I(40), I(1), I(2), I(3)}, "text_color: id should be in range 0..32"},
      {"TextFont", {S("x"), I(-2), I(-2)}, "text_font: invalid id type"},
      {"TextSize", {I(99), I(20), I(10)}, "text_size: id should be in range 0..32"},
      {"TextSpeed", {N, I(1)}, "text_speed: invalid id type"},
      {"TextSuspendChr", {I(0), I(3)}, "text_suspend_chr: invalid chrs type"},
      {"TextFontName", {S("a")}, "text_font_name: invalid id type"},
      {"TextFontSet", {N}, "text_set_font: invalid id type"},
      {"TextFormat", {I(32)}, "text_format: id should be in range 0..32"},
      {"TextPause", {I(32), I(1)}, "text_pause: id should be in range 0..32"},
  };
  // The snapshot is taken once before all cases, so any case that changed a slot would show up in
  // the final comparison.
  const TextManagerSnapshotV1 before = world.motion.text_manager.capture_snapshot_v1();
  for (const auto& c : cases) {
    errors.clear();
    EXPECT_TRUE(call(c.name, c.args).is_nil()) << c.name;
    EXPECT_EQ(errors, std::vector<std::string>{c.message}) << c.name;
  }
  EXPECT_TRUE(world.motion.text_manager.capture_snapshot_v1() == before);
  EXPECT_TRUE(requests().empty());
}

// Slot 8 is only reachable through the current argument forms; older forms on it are ignored
// silently rather than logged.
TEST_F(TextSyscalls, OlderDialectFormsOnlyReachSlotsZeroToSevenAndNeverLog) {
  call("TextBuff", {I(8), I(100), I(20)});
  call("TextColor", {I(8), I(2), I(2)});  // three arguments: older form
  EXPECT_EQ(item(8).color1, ColorItem{});
  call("TextColor", {I(8), I(2), N, N});  // four: the current form reaches slot 8
  EXPECT_EQ(item(8).color1, (ColorItem{255, 255, 255, 255}));
  // The two-argument form stores 8, and the three-argument call that follows leaves that 8 in
  // place.
  call("TextSize", {I(3), I(8)});
  EXPECT_EQ(item(3).text_size1, 8);
  call("TextSize", {I(3), I(8), N});  // current form: 8 is below 12
  EXPECT_EQ(item(3).text_size1, 8);
  // With nine over the older form's cap, the outline size keeps its initial 0.
  call("TextOutSize", {I(2), I(9)});  // older form caps at 8
  EXPECT_EQ(item(2).outline_size1, 0);
  call("TextFont", {I(1), I(-1)});
  EXPECT_EQ(item(1).text_font_idx1, -1);
  EXPECT_TRUE(errors.empty());
}

// Out-of-range values are either clamped or left unstored, as each assertion shows; none of these
// cases logs an error.
TEST_F(TextSyscalls, SettersStoreInRangeValuesOnly) {
  // A width of -5 with no height leaves both sides at 8.
  call("TextBuff", {I(0), I(-5)});
  EXPECT_EQ(item(0).w, 8);
  EXPECT_EQ(item(0).h, 8);
  call("TextBuff", {I(0), I(70000), I(40)});
  EXPECT_EQ(item(0).w, 4464);
  // The first outline size is stored, while the second, 9, leaves outline_size2 at 0.
  call("TextOutSize", {I(0), I(12), I(9)});
  EXPECT_EQ(item(0).outline_size1, 12);
  EXPECT_EQ(item(0).outline_size2, 0);
  // A distance of 40 is stored as 12, and omitting the distance resets it to 0.
  call("TextShadowDist", {I(0), I(40)});
  EXPECT_EQ(item(0).shadow_distance, 12);
  call("TextShadowDist", {I(0)});
  EXPECT_EQ(item(0).shadow_distance, 0);
  // Of the six values, -33 for line_gap_y and 17 for ruby_gap_x end as 0, while -16 for
  // ruby_extra_y is kept.
  call("TextFormat", {I(0), I(-33), I(4), I(64), I(30), I(17), I(-16)});
  EXPECT_EQ(item(0).line_gap_y, 0);
  EXPECT_EQ(item(0).main_gap_x, 4);
  EXPECT_EQ(item(0).wrap_reserve_right, 64);
  EXPECT_EQ(item(0).line_start_x, 30);
  EXPECT_EQ(item(0).x, 30);  // the pen start moves up to the line start
  EXPECT_EQ(item(0).ruby_gap_x, 0);
  EXPECT_EQ(item(0).ruby_extra_y, -16);
  // A nil second argument, like omitting it, reads the pause flag instead of setting it.
  EXPECT_TRUE(call("TextPause", {I(0), N}) == I(0));
  call("TextPause", {I(0), I(1)});
  EXPECT_TRUE(call("TextPause", {I(0)}) == I(1));
  // 300001 is stored as 0, while -1 is kept because it selects the default speed from global 4 at
  // print time.
  call("TextSpeed", {I(0), I(300001)});
  EXPECT_EQ(item(0).speed, 0);
  call("TextSpeed", {I(0), I(-1)});
  EXPECT_EQ(item(0).speed, -1);
  EXPECT_TRUE(errors.empty());
}

// Negative ids name the built-in faces and 0 upward the custom ones; with no font folder scanned,
// there are no custom faces.
TEST_F(TextSyscalls, FontsByIdAndName) {
  EXPECT_TRUE(call("TextFontCount") == I(0));
  EXPECT_TRUE(call("TextFontGet") == I(-2));
  EXPECT_TRUE(call("TextFontName", {I(-4)}) == S("MS PGothic"));
  EXPECT_TRUE(call("TextFontName", {I(0)}).is_nil());  // no custom faces
  call("TextFontSet", {I(-3)});
  EXPECT_TRUE(call("TextFontGet") == I(-3));
  // Id -1 reports the current font name, which TextFontSet(-3) changed to MS Mincho.
  EXPECT_TRUE(call("TextFontName", {I(-1)}) == S("MS Mincho"));
  call("TextFontSet", {I(0)});  // no such custom face: nothing changes
  EXPECT_TRUE(call("TextFontGet") == I(-3));
  world.fonts->current_font_name.clear();
  EXPECT_TRUE(call("TextFontName", {I(-1)}).is_nil());
  call("TextBuff", {I(4), I(100), I(20)});
  // Custom id 0 does not exist, so the first font falls back to -2, while -5 is a valid built-in
  // id and is kept.
  call("TextFont", {I(4), I(0), I(-5)});
  EXPECT_EQ(item(4).text_font_idx1, -2);
  EXPECT_EQ(item(4).text_font_idx2, -5);
}

// Printing: the limit is counted in the game's encoding, and the calling thread waits
// only when the slot reveals over time.
TEST_F(TextSyscalls, PrintLengthIsMeasuredInTheGamesEncoding) {
  // In Shift_JIS each あ counts as two bytes, so the 512-byte limit is reached at 256 characters
  // rather than at the 171 that UTF-8 would allow.
  world.nls = Nls::ShiftJIS;
  call("TextBuff", {I(0), I(600), I(200)});
  const std::string kana170 = repeat("あ", 170);  // 510 UTF-8 bytes but 340 in Shift_JIS
  call("TextPrint", {I(0), S(kana170)});
  EXPECT_EQ(item(0).content_text, kana170);
  const std::string kana255 = repeat("あ", 255);  // 510 bytes in Shift_JIS, 765 in UTF-8
  call("TextPrint", {I(0), S(kana255)});
  EXPECT_EQ(item(0).content_text, kana255);
  // The rejected print keeps the previous content and logs once.
  call("TextPrint", {I(0), S(repeat("あ", 256))});  // 512 in Shift_JIS
  EXPECT_EQ(item(0).content_text, kana255);
  EXPECT_EQ(errors, std::vector<std::string>{"text_print: content length >= 512 is not supported"});
  // Under UTF-8 each ASCII character is one byte, so 511 passes and 512 is refused.
  world.nls = Nls::UTF8;
  errors.clear();
  call("TextPrint", {I(0), S(repeat("a", 511))});
  EXPECT_EQ(item(0).content_text.size(), 511u);
  call("TextPrint", {I(0), S(repeat("a", 512))});
  EXPECT_EQ(item(0).content_text.size(), 511u);
  EXPECT_EQ(errors.size(), 1u);
}

// A print waits only when the effective speed is positive and neither skip mode nor a control
// pulse is active; a waiting print queues TextSuspend for the thread, then Halt, and records that
// thread as the slot's waiter.
TEST_F(TextSyscalls, PrintMakesTheThreadWaitOnlyForATimedReveal) {
  struct Case {
    const char* what;
    int32_t speed;
    int32_t skip_mode;
    bool pulse;
    std::optional<int32_t> default_speed;
    bool waits;
  };
  const std::vector<Case> cases = {
      {"timed", 5, 0, false, std::nullopt, true},
      {"instant", 0, 0, false, std::nullopt, false},
      {"skip mode", 5, 1, false, std::nullopt, false},
      {"control pulse", 5, 0, true, std::nullopt, false},
      {"default speed positive", -1, 0, false, 3, true},
      {"default speed zero", -1, 0, false, 0, false},
      {"default speed missing", -1, 0, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    call("TextBuff", {I(2), I(200), I(40)});
    call("TextSpeed", {I(2), I(c.speed)});
    call("TextSkip", {I(2), I(c.skip_mode)});
    world.input.control_pulse = c.pulse;
    // Global 4 is used only when the slot speed is -1; setting it to nil counts as no default,
    // which means an instant print.
    lock_globals()->set(4, c.default_speed ? I(*c.default_speed) : N);
    world.current_thread_id = 7;
    call("TextPrint", {I(2), S("abc")});
    const auto queued = requests();
    if (c.waits) {
      ASSERT_EQ(queued.size(), 2u) << c.what;
      EXPECT_EQ(queued[0].kind, uint32_t(ThreadRequest::TextSuspend)) << c.what;
      EXPECT_EQ(queued[0].a, 7u) << c.what;
      EXPECT_EQ(queued[1].kind, uint32_t(ThreadRequest::Halt)) << c.what;
      EXPECT_EQ(item(2).print_waiter, 7u) << c.what;
      EXPECT_TRUE(item(2).sync_print) << c.what;
    } else {
      EXPECT_TRUE(queued.empty()) << c.what;
      EXPECT_FALSE(item(2).print_waiter) << c.what;
    }
    // The scheduler resumes the thread once its text is shown; here the next case starts afresh.
    item(2).print_waiter.reset();
    item(2).sync_print = false;
  }
}

// With speed 0 the print is drawn at once into picture slot kTextGraphBase plus the text slot id,
// and TextClear drops that image.
TEST_F(TextSyscalls, AnInstantPrintLandsInItsPictureSlot) {
  call("TextBuff", {I(5), I(300), I(40)});
  call("TextColor", {I(5), I(2), I(1), I(1)});
  call("TextPrint", {I(5), S("漢字")});
  const GraphBuff& g = world.motion.graphs[kTextGraphBase + 5];
  ASSERT_TRUE(g.image);
  EXPECT_GT(g.width, 0);
  call("TextClear", {I(5)});
  EXPECT_FALSE(world.motion.graphs[kTextGraphBase + 5].image);
}

// Only constant strings carry an offset, so plain strings are never marked; a call returns True
// only the first time a given offset is seen, whether through TextPrint or TextTest.
TEST_F(TextSyscalls, ReadMarksAreSetOncePerScriptText) {
  call("TextBuff", {I(0), I(100), I(20)});
  EXPECT_EQ(call("TextPrint", {I(0), C("a", 100)}).kind(), VariantKind::True);
  EXPECT_TRUE(call("TextPrint", {I(0), C("a", 100)}).is_nil());
  EXPECT_TRUE(call("TextTest", {C("a", 100)}).is_nil());
  // TextTest marks as well as reports, so the TextPrint of the same offset that follows returns
  // nil.
  EXPECT_EQ(call("TextTest", {C("b", 200)}).kind(), VariantKind::True);
  EXPECT_TRUE(call("TextPrint", {I(0), C("b", 200)}).is_nil());
  EXPECT_TRUE(call("TextPrint", {I(0), S("plain")}).is_nil());
  EXPECT_TRUE(call("TextTest", {S("plain")}).is_nil());
  EXPECT_TRUE(call("TextTest", {C("far", 0x800000)}).is_nil());
  // A bitmap restored from a save may be shorter: offsets past it are never marked.
  world.motion.text_manager.readed_text.assign(2, 0);
  EXPECT_TRUE(call("TextTest", {C("c", 64)}).is_nil());
  EXPECT_TRUE(call("TextPrint", {I(0), C("c", 0x7FFFFF)}).is_nil());
  EXPECT_EQ(call("TextTest", {C("d", 63)}).kind(), VariantKind::True);
}

// TextFunction re-tokenizes the slot's current content: the ruby markup first gives seven tokens,
// and mode 2 turns it into two, starting with a ruby token.
TEST_F(TextSyscalls, FunctionModesApplyToTheTextAlreadyInTheSlot) {
  call("TextBuff", {I(0), I(300), I(40)});
  call("TextPrint", {I(0), S("[かん|漢]字")});
  EXPECT_EQ(item(0).tokens.size(), 7u);
  call("TextFunction", {I(0), N, I(2), N});
  ASSERT_EQ(item(0).tokens.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<FontItemRuby>(item(0).tokens[0]));
}

// A thread waiting for its text goes on when another thread takes that text away.
TEST_F(TextSyscalls, TakingAwayAWaitedTextResumesTheWaitingThread) {
  // A default speed of 5 makes the speed -1 print below a timed reveal, so thread 3 really waits.
  lock_globals()->set(4, I(5));
  const std::vector<std::pair<const char*, std::vector<Variant>>> takers = {
      {"TextClear", {I(1)}},
      {"TextPrint", {I(1), S("other")}},
      {"TextFunction", {I(1), I(1)}},
  };
  // Each taker runs as thread 0 and must put TextResume for thread 3 first in the queue; a taking
  // TextPrint may also queue its own requests after it.
  for (const auto& [name, args] : takers) {
    call("TextBuff", {I(1), I(200), I(40)});
    call("TextSpeed", {I(1), I(-1)});
    world.current_thread_id = 3;
    call("TextPrint", {I(1), S("waited")});
    ASSERT_EQ(requests().size(), 2u);
    world.current_thread_id = 0;
    call(name, args);
    const auto queued = requests();
    ASSERT_FALSE(queued.empty()) << name;
    EXPECT_EQ(queued.front().kind, uint32_t(ThreadRequest::TextResume)) << name;
    EXPECT_EQ(queued.front().a, 3u) << name;
    item(1).print_waiter.reset();  // the printing thread 0 of the second case was not resumed here
    item(1).sync_print = false;
  }
}

// The waiter is optional, so thread id 0 is a real waiter rather than an empty value; release
// clears only the slots whose waiter matches.
TEST_F(TextSyscalls, ReleasingAThreadFreesOnlyItsSlots) {
  item(1).print_waiter = 3;
  item(1).sync_print = true;
  item(2).print_waiter = 0;
  item(2).sync_print = true;
  world.release_text_slots(0);
  EXPECT_EQ(item(1).print_waiter, 3u);
  EXPECT_FALSE(item(2).print_waiter);
  EXPECT_FALSE(item(2).sync_print);
}

// Argument errors return nil with one logged message each, while a missing file makes the syscall
// itself fail; that is why the last check calls do_syscall directly instead of call.
TEST_F(TextSyscalls, GaijiLoadChecksItsArguments) {
  struct Case {
    std::vector<Variant> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{S("k"), I(16), N}, "gaiji_load: invalid fname : Nil"},
      {{S("k"), Variant::real(16.0f), S("g.bmp")}, "gaiji_load: invalid size : Float(16.0)"},
      {{S("k"), I(11), S("g.bmp")}, "gaiji_load: size out of range 11 (expected 12..=64)"},
      {{S("k"), I(65), S("g.bmp")}, "gaiji_load: size out of range 65 (expected 12..=64)"},
      {{I(1), I(16), S("g.bmp")}, "gaiji_load: invalid code : Int(1)"},
      {{S(""), I(16), S("g.bmp")}, "gaiji_load: empty code : String(\"\")"},
  };
  for (const auto& c : cases) {
    errors.clear();
    EXPECT_TRUE(call("GaijiLoad", c.args).is_nil());
    EXPECT_EQ(errors, std::vector<std::string>{c.message});
  }
  // A missing file is an error result; nothing is registered.
  EXPECT_FALSE(world.do_syscall("GaijiLoad", {S("k"), I(16), S("missing.bmp")}).ok());
  EXPECT_TRUE(world.motion.gaiji_manager.empty());
}

// The first argument picks the field (0 name, 1 text, 2 voice), and HistoryGet reads with index 0
// as the newest entry; HistorySet with no argument or with nil ends the current entry.
TEST_F(TextSyscalls, Backlog) {
  // A nil kind returns the entry count.
  EXPECT_TRUE(call("HistoryGet", {N}) == I(0));
  EXPECT_TRUE(call("HistoryGet", {I(0), I(0)}).is_nil());
  call("HistorySet", {I(0), S("Aoi")});
  call("HistorySet", {I(1), C("hello", 12)});
  call("HistorySet", {I(2), I(42)});
  // A negative voice is ignored, so the entry keeps 42.
  call("HistorySet", {I(2), I(-1)});  // ignored: the voice stays 42
  call("HistorySet");
  call("HistorySet", {I(1), S("second")});
  call("HistorySet", {N});
  EXPECT_TRUE(call("HistoryGet") == I(2));
  EXPECT_TRUE(call("HistoryGet", {I(1), I(0)}) == S("second"));
  // The newest entry has only text, so its name reads as nil.
  EXPECT_TRUE(call("HistoryGet", {I(0), I(0)}).is_nil());
  EXPECT_TRUE(call("HistoryGet", {I(0), I(1)}) == S("Aoi"));
  EXPECT_TRUE(call("HistoryGet", {I(1), I(1)}) == S("hello"));
  EXPECT_TRUE(call("HistoryGet", {I(2), I(1)}) == I(42));
  // Index 2 is past the two entries and -1 is below them; both give nil without logging.
  EXPECT_TRUE(call("HistoryGet", {I(2), I(2)}).is_nil());
  EXPECT_TRUE(call("HistoryGet", {I(0), I(-1)}).is_nil());
  EXPECT_TRUE(errors.empty());
  // Each bad call logs one message, compared in order below.
  call("HistoryGet", {S("x"), I(0)});
  call("HistoryGet", {I(0), N});
  call("HistoryGet", {I(3), I(0)});
  call("HistorySet", {I(0), I(5)});
  call("HistorySet", {I(2), S("v")});
  call("HistorySet", {I(9), N});
  call("HistorySet", {S("f"), N});
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "history_get: unexpected kind: String(\"x\")", "history_get: unexpected idx: Nil",
                        "history_get: unexpected kind value: 3", "history_set: unexpected value for set_name : Int(5)",
                        "history_set: unexpected value for set_voice : String(\"v\")",
                        "history_set: unexpected fnid value: 9", "history_set: unexpected fnid: String(\"f\")"}));
}

}  // namespace
}  // namespace zantho
