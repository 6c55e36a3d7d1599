#include "card_text.hpp"

#include "text_codec/unicode.hpp"

namespace zantho::launcher {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// The byte length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// The end of the character that starts at `at`, within the text.
size_t next_char(std::string_view text, size_t at) {
  size_t end = at + sequence_length(static_cast<unsigned char>(text[at]));
  if (end > text.size()) end = text.size();
  // A sequence cut short counts byte by byte.
  for (size_t i = at + 1; i < end; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return at + 1;
  return end;
}

}  // namespace

std::string oneLine(std::string_view text) {
  std::string out;
  bool in_run = false;
  for (char32_t c : text_codec::code_points(text)) {
    if (is_control(c)) {
      if (!in_run) out += ' ';
      in_run = true;
      continue;
    }
    in_run = false;
    text_codec::append_utf8(out, c);
  }
  return out;
}

std::string fitWithEllipsis(std::string_view text, float width, const TextWidth& measure) {
  if (measure(text) <= width) return std::string(text);
  // Character boundaries; the widths of the starts grow with their length.
  std::vector<size_t> ends;
  for (size_t at = 0; at < text.size(); at = next_char(text, at)) ends.push_back(at);
  auto with_ellipsis = [&](size_t end) {
    std::string_view start = text.substr(0, end);
    while (!start.empty() && start.back() == ' ') start.remove_suffix(1);
    return std::string(start) + std::string(kEllipsis);
  };
  size_t lo = 0, hi = ends.size();  // ends[lo] fits (an empty start always does); ends[hi] or the whole does not
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (measure(with_ellipsis(ends[mid])) <= width) lo = mid;
    else hi = mid;
  }
  return with_ellipsis(ends[lo]);
}

std::vector<std::string_view> wrapText(std::string_view text, float width, const TextWidth& measure) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    // The longest piece from `start` that fits, ending at a break opportunity when there is one.
    size_t last_break = std::string_view::npos, resume = 0, at = start, fitting = start;
    while (at < text.size() && text[at] != '\n') {
      const size_t next = next_char(text, at);
      if (text[at] != ' ' && measure(text.substr(start, next - start)) > width) break;
      fitting = next;
      if (text[at] == ' ') {
        last_break = at;  // the line ends before the space
        resume = next;
      } else if (text[at] == '/') {
        last_break = next;  // the line keeps the separator
        resume = next;
      }
      at = next;
    }
    if (at >= text.size() || text[at] == '\n') {  // the rest of the line fits
      last_break = at;
      resume = at < text.size() ? at + 1 : at;
    } else if (last_break == std::string_view::npos || last_break == start) {
      // One word wider than the line: as many characters as fit, at least one.
      last_break = fitting > start ? fitting : next_char(text, start);
      resume = last_break;
    }
    std::string_view line = text.substr(start, last_break - start);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.push_back(line);
    start = resume;
    while (start < text.size() && text[start] == ' ') ++start;
  }
  return lines;
}

}  // namespace zantho::launcher
