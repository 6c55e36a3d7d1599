// How plausible a decoded title looks, so that of several decodings of the same
// bytes the one that reads as text wins.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace zantho::launcher {

// Over user-perceived characters (extended grapheme clusters) of UTF-8 text: ASCII
// letters and digits 2, ASCII white space (and CR LF) 0, other ASCII 1; otherwise per
// code point 3 for kana, unified ideographs, CJK punctuation and full-width forms
// (U+3000..U+303F, U+FF00..U+FF60, U+FFE0..U+FFEF), 1 for the rest; U+FFFD costs 10.
int64_t scoreText(std::string_view utf8);

// The same, keeping the cluster rules loaded between texts.
class TextScorer {
 public:
  TextScorer();
  ~TextScorer();
  TextScorer(const TextScorer&) = delete;
  TextScorer& operator=(const TextScorer&) = delete;
  int64_t score(std::string_view utf8);

 private:
  struct Rules;
  std::unique_ptr<Rules> rules_;
};

}  // namespace zantho::launcher
