#include "input_script.hpp"

#include <algorithm>
#include <sstream>

namespace zantho::player {
namespace {

Result<int32_t> parse_phase(const std::string& word) {
  if (word == "began" || word == "0") return 0;
  if (word == "moved" || word == "1") return 1;
  if (word == "ended" || word == "2") return 2;
  if (word == "cancelled" || word == "3") return 3;
  return Error("unknown phase '" + word + "'");
}

}  // namespace

Result<std::vector<InputEvent>> parse_input_script(const std::string& text) {
  std::vector<InputEvent> events;
  std::istringstream lines(text);
  std::string line;
  int line_no = 0;
  while (std::getline(lines, line)) {
    ++line_no;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string frame_word;
    if (!(words >> frame_word)) continue;
    auto where = [&](const std::string& what) { return Error("input line " + std::to_string(line_no) + ": " + what); };
    InputEvent e;
    try {
      size_t used = 0;
      e.frame = std::stoull(frame_word, &used);
      if (used != frame_word.size()) return where("bad frame number");
    } catch (...) {
      return where("bad frame number");
    }
    std::string kind;
    words >> kind;
    if (kind == "touch" || kind == "right") {
      std::string phase;
      words >> phase;
      auto p = parse_phase(phase);
      if (!p) return where(p.error().to_string());
      e.kind = kind == "touch" ? InputEvent::Kind::Touch : InputEvent::Kind::RightButton;
      e.phase = *p;
      if (!(words >> e.x >> e.y)) return where("expected x and y");
      events.push_back(e);
    } else if (kind == "click") {
      if (!(words >> e.x >> e.y)) return where("expected x and y");
      e.phase = 0;
      events.push_back(e);
      e.frame += 1;
      e.phase = 2;
      events.push_back(e);
    } else if (kind == "wheel") {
      e.kind = InputEvent::Kind::Wheel;
      if (!(words >> e.delta >> e.x >> e.y)) return where("expected delta, x and y");
      events.push_back(e);
    } else {
      return where("unknown event '" + kind + "'");
    }
    std::string extra;
    if (words >> extra) return where("unexpected '" + extra + "'");
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
  return events;
}

}  // namespace zantho::player
