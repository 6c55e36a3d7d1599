/*
 * Turns an input script's text into frame-stamped input events for headless runs.
 * parse_input_script reads one line at a time: it strips comments, reads the frame number and
 * event word, and looks the word up in kForms. The matching entry's read function consumes the
 * remaining operands and appends events. input_script_help builds its text from the same kForms
 * table, so the help lists exactly the words the parser accepts. Events are stably sorted by frame
 * at the end.
 */
#include "input_script.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <sstream>

#include "screens/screen_keys.hpp"

namespace zantho::player {
namespace {

// Accepts each phase as its name or as its digit.
Result<int32_t> parse_phase(const std::string& word) {
  if (word == "began" || word == "0") return 0;
  if (word == "moved" || word == "1") return 1;
  if (word == "ended" || word == "2") return 2;
  if (word == "cancelled" || word == "3") return 3;
  return Error("unknown phase '" + word + "'");
}

// The next operand, read whole as a number: "1.5" where a whole number is
// wanted is named as it stands, not split into "1" and ".5".
template <typename T>
Result<T> parse_number(const std::string& word, std::string_view what) {
  T value{};
  const char* end = word.data() + word.size();
  // The whole word must be consumed. For example, "1.5" read as int32_t stops at '.', and "-1"
  // read as uint64_t fails outright; both are reported as bad.
  const auto [stop, fault] = std::from_chars(word.data(), end, value);
  bool fits = fault == std::errc() && stop == end;
  // from_chars accepts "inf" and "nan" for floating types, so non-finite values are rejected here.
  if constexpr (std::is_floating_point_v<T>) fits = fits && std::isfinite(value);
  if (!fits) return Error("bad " + std::string(what) + " '" + word + "'");
  return value;
}

template <typename T>
Result<T> read_number(std::istream& words, std::string_view what) {
  std::string word;
  // Running out of words means an operand is missing.
  if (!(words >> word)) return Error("expected " + std::string(what));
  return parse_number<T>(word, what);
}

Status read_point(std::istream& words, InputEvent& e) {
  ZANTHO_TRY(e.x, read_number<double>(words, "x"));
  ZANTHO_TRY(e.y, read_number<double>(words, "y"));
  return ok_status();
}

// Takes `e` by value, so each line starts from a fresh event. A missing phase word leaves `phase`
// empty, and parse_phase rejects it as unknown phase ''.
Status read_pointer(std::istream& words, InputEvent e, InputEvent::Kind kind, std::vector<InputEvent>& out) {
  std::string phase;
  words >> phase;
  ZANTHO_TRY(e.phase, parse_phase(phase));
  e.kind = kind;
  ZANTHO_CHECK(read_point(words, e));
  out.push_back(e);
  return ok_status();
}

Status read_touch(std::istream& words, InputEvent e, std::vector<InputEvent>& out) {
  return read_pointer(words, e, InputEvent::Kind::Touch, out);
}

Status read_right(std::istream& words, InputEvent e, std::vector<InputEvent>& out) {
  return read_pointer(words, e, InputEvent::Kind::RightButton, out);
}

// Kind stays at its default, Touch. Two events are appended: began at FRAME and ended at FRAME+1,
// both at the same point, with no moved event between them.
Status read_click(std::istream& words, InputEvent e, std::vector<InputEvent>& out) {
  ZANTHO_CHECK(read_point(words, e));
  e.phase = 0;
  out.push_back(e);
  e.frame += 1;
  e.phase = 2;
  out.push_back(e);
  return ok_status();
}

Status read_wheel(std::istream& words, InputEvent e, std::vector<InputEvent>& out) {
  e.kind = InputEvent::Kind::Wheel;
  ZANTHO_TRY(e.delta, read_number<int32_t>(words, "delta"));
  ZANTHO_CHECK(read_point(words, e));
  out.push_back(e);
  return ok_status();
}

// The name must be one screen_key_from_name knows; its enum value is stored as the key code.
Status read_key(std::istream& words, InputEvent e, std::vector<InputEvent>& out) {
  std::string name;
  words >> name;
  auto key = screen_key_from_name(name);
  if (!key) return Error("unknown key '" + name + "'");
  e.kind = InputEvent::Kind::Key;
  e.key = static_cast<int32_t>(*key);
  out.push_back(e);
  return ok_status();
}

// The parser takes the first entry whose word matches, and the help prints the entries in this
// order.
constexpr InputLineForm kForms[] = {
    {"touch", "began|moved|ended|cancelled X Y", "a finger (or the left button) at X,Y", read_touch},
    {"click", "X Y", "a touch: begins at FRAME, ends at the next frame", read_click},
    {"right", "began|ended X Y", "the right button at X,Y", read_right},
    {"wheel", "DELTA X Y", "DELTA wheel steps at X,Y", read_wheel},
    {"key", "enter|esc|up|down|left|right", "a key for the built-in quit and save/load screens", read_key},
};

}  // namespace

std::span<const InputLineForm> input_line_forms() { return kForms; }

std::string input_script_help() {
  std::string out =
      "Input script (--input FILE): one event per line, 'FRAME WORD OPERANDS'; FRAME counts\n"
      "from 1, '#' starts a comment, X and Y are view points as the launcher passes them,\n"
      "phases may also be given as 0 to 3.\n";
  size_t width = 0;
  // Pads every "word operands" column to the widest one, so the meanings line up.
  for (const InputLineForm& f : kForms) width = std::max(width, f.word.size() + 1 + f.operands.size());
  for (const InputLineForm& f : kForms) {
    std::string form = std::string(f.word) + " " + std::string(f.operands);
    form.resize(width, ' ');
    out += "  FRAME " + form + "  " + std::string(f.meaning) + "\n";
  }
  return out;
}

Result<std::vector<InputEvent>> parse_input_script(const std::string& text) {
  std::vector<InputEvent> events;
  // A byte-order mark, as some editors write, is not part of the first line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Strips a UTF-8 byte-order mark at the start, so the first line's frame number parses.
  std::istringstream lines(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text);
  std::string line;
  int line_no = 0;
  while (std::getline(lines, line)) {
    ++line_no;
    // Everything from the first '#' on is dropped, so a line that is only a comment becomes blank.
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string frame_word;
    // Blank lines still count toward line_no, so error messages keep the file's line numbers.
    if (!(words >> frame_word)) continue;
    auto where = [&](const std::string& what) { return Error("input line " + std::to_string(line_no) + ": " + what); };
    InputEvent e;
    // Frames count from 1; "0", "-1" and "3a" are not frame numbers.
    auto frame = parse_number<uint64_t>(frame_word, "frame number");
    // Rejects 0 as well as anything parse_number refuses.
    if (!frame || *frame == 0) return where("bad frame number '" + frame_word + "'");
    e.frame = *frame;
    std::string kind;
    words >> kind;
    auto form = std::find_if(std::begin(kForms), std::end(kForms), [&](const InputLineForm& f) { return f.word == kind; });
    if (form == std::end(kForms)) return where("unknown event '" + kind + "'");
    // A read function may append events before it fails, but the error is returned with the line
    // number and those events are discarded.
    if (auto read = form->read(words, e, events); !read) return where(read.error().to_string());
    std::string extra;
    // Rejects words left over after the form's operands.
    if (words >> extra) return where("unexpected '" + extra + "'");
  }
  // The stable sort keeps the file's order within one frame. A click's ended event at FRAME+1
  // therefore sorts after any event written earlier for that frame.
  std::stable_sort(events.begin(), events.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
  return events;
}

}  // namespace zantho::player
