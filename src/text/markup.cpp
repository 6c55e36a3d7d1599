/*
 * Turns UTF-8 slot text into tokens by decoding it to code points and scanning once from left to
 * right. An opening '[', '{' or '<' starts a ruby, wait or special construct, but only when its
 * mode is nonzero and it is not the last character. If the construct is not well formed, the
 * opening character is emitted as a plain character and the scan resumes right after it, so
 * malformed markup appears literally. Ruby mode 1 flattens groups to their base characters, and
 * waits are emitted only in wait mode 2; otherwise they are consumed silently.
 */
#include "text/markup.hpp"

#include <cstdint>
#include <limits>

#include "base/utf8.hpp"

namespace zantho {
namespace {

// Refers to the decoded string, which must outlive the Tokenizer; tokens build up in out.
struct Tokenizer {
  const std::u32string& s;
  uint8_t special_mode, ruby_mode, wait_mode;
  std::vector<FontItem> out;

  // Each try_* returns the position after the construct, or 0 when it is not well formed
  // (a construct always consumes at least its opening character, so 0 is never valid).
  size_t try_ruby(size_t pos) {
    // The syntax is [ruby|base], with the ruby before the bar; a ']' before any '|' rejects the
    // group.
    size_t bar = pos + 1;
    while (bar < s.size() && s[bar] != U'|' && s[bar] != U']') ++bar;
    if (bar >= s.size() || s[bar] == U']') return 0;
    size_t close = bar + 1;
    while (close < s.size() && s[close] != U']') ++close;
    if (close >= s.size()) return 0;
    std::u32string ruby = s.substr(pos + 1, bar - pos - 1);
    std::u32string base = s.substr(bar + 1, close - bar - 1);
    if (ruby_mode == 1) {
      for (char32_t c : base) out.emplace_back(FontItemChar{c});
    } else {
      out.emplace_back(FontItemRuby{std::move(ruby), std::move(base)});
    }
    return close + 1;
  }

  size_t try_wait(size_t pos) {
    // pos + 1 exists because run never tries a construct at the last character. An empty {} is a
    // click wait.
    if (s[pos + 1] == U'}') {
      if (wait_mode == 2) out.emplace_back(FontItemWait{-1});
      return pos + 2;
    }
    size_t end = pos + 1;
    uint64_t number = 0;
    bool fits = true;
    while (end < s.size() && s[end] >= U'0' && s[end] <= U'9') {
      // Stops adding digits once the value exceeds the int32 maximum but keeps consuming them, so
      // number never overflows.
      if (fits) {
        number = number * 10 + (s[end] - U'0');
        if (number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) fits = false;
      }
      ++end;
    }
    if (end == pos + 1 || end >= s.size() || s[end] != U'}') return 0;
    if (wait_mode == 2) {
      int32_t v;
      // A zero or oversized count becomes a click wait; otherwise each unit is 100 ms, so {15} is
      // 1500, and the product is capped at the int32 maximum.
      if (!fits || number == 0) {
        v = -1;
      } else {
        const uint64_t ms = number * 100;
        v = ms > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                ? std::numeric_limits<int32_t>::max()
                : static_cast<int32_t>(ms);
      }
      out.emplace_back(FontItemWait{v});
    }
    return end + 1;
  }

  size_t try_special(size_t pos) {
    size_t close = pos + 1;
    while (close < s.size() && s[close] != U'>') ++close;
    if (close >= s.size()) return 0;
    // The text between '<' and '>' is re-encoded to UTF-8; it may be empty, and any inner '<' is
    // kept as text.
    out.emplace_back(FontItemSpecial{utf8::encode(std::u32string_view(s).substr(pos + 1, close - pos - 1))});
    return close + 1;
  }

  void run() {
    size_t pos = 0;
    while (pos < s.size()) {
      const char32_t c = s[pos];
      const bool last = pos + 1 == s.size();
      size_t next = 0;
      if (c == U'[' && ruby_mode != 0 && !last) next = try_ruby(pos);
      else if (c == U'{' && wait_mode != 0 && !last) next = try_wait(pos);
      else if (c == U'<' && special_mode != 0 && !last) next = try_special(pos);
      // A failed or disabled construct leaves only its opening character as a plain character.
      if (next == 0) {
        out.emplace_back(FontItemChar{c});
        next = pos + 1;
      }
      pos = next;
    }
  }
};

}  // namespace

std::vector<FontItem> tokenize_content_text(std::string_view text, uint8_t special_unit_mode,
                                            uint8_t ruby_text_mode, uint8_t wait_control_mode) {
  const std::u32string chars = utf8::decode(text);
  Tokenizer t{chars, special_unit_mode, ruby_text_mode, wait_control_mode, {}};
  t.run();
  return std::move(t.out);
}

}  // namespace zantho
