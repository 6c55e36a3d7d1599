/*
 * Scores UTF-8 text by splitting it into grapheme clusters with ICU's character break iterator and
 * adding a weight for each cluster, so decodings that yield letters, digits and CJK characters
 * outrank ones full of stray symbols or replacement characters. TextScorer opens the break
 * iterator once and reuses it for each text. When the iterator could not be opened, or a text
 * cannot be attached to it, scoring falls back to one cluster per code point. Tally collects the
 * sum and the count of U+FFFD, and score combines them into the result.
 */
#include "text_score.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <string>

#include "text_codec/unicode.hpp"

namespace zantho::launcher {

namespace {

// Deleters so the ICU handles are closed when their unique_ptr goes.
struct TextCloser {
  void operator()(UText* t) const { utext_close(t); }
};
struct BreakCloser {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

bool ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_space(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Kana, unified ideographs, and the CJK punctuation and full-width forms written with them.
// The half-width katakana and hangul (U+FF61..U+FFDC) stay out: they are what a Chinese
// title's bytes become when read as Shift_JIS.
bool cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFEF);
}

struct Tally {
  int64_t sum = 0;
  int64_t replacements = 0;

  // A lone U+FFFD only counts as a replacement, and CR LF and ASCII white space add 0. Any other
  // multi-code-point or non-ASCII cluster adds a weight for each code point, so "e" plus a
  // combining accent adds 1 + 1 = 2, the same as a lone "e".
  void add_cluster(std::u32string_view cps) {
    if (cps.size() == 1 && cps[0] == text_codec::kReplacement) {
      ++replacements;
    } else if (cps == U"\r\n") {
      // white space
    } else if (cps.size() == 1 && cps[0] < 0x80) {
      sum += ascii_alnum(cps[0]) ? 2 : ascii_space(cps[0]) ? 0 : 1;
    } else {
      for (char32_t c : cps) sum += cjk(c) ? 3 : 1;
    }
  }
};

}  // namespace

struct TextScorer::Rules {
  std::unique_ptr<UBreakIterator, BreakCloser> clusters;
  bool ok = false;
};

TextScorer::TextScorer() : rules_(std::make_unique<Rules>()) {
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale gives the root rules, and no custom rule text is passed.
  rules_->clusters.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  // ok decides, for every later score, whether the iterator is used at all.
  rules_->ok = U_SUCCESS(status) && rules_->clusters;
}

TextScorer::~TextScorer() = default;

int64_t TextScorer::score(std::string_view utf8) {
  Tally tally;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, TextCloser> text(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
  // ubrk_setUText is reached only when both the rules and the UText opened, and its own failure
  // lands in status for the fallback test below.
  if (rules_->ok && U_SUCCESS(status)) ubrk_setUText(rules_->clusters.get(), text.get(), &status);
  if (!rules_->ok || U_FAILURE(status)) {
    // Without the break rules each code point stands alone.
    for (char32_t c : text_codec::code_points(utf8)) tally.add_cluster(std::u32string_view(&c, 1));
  } else {
    UBreakIterator* clusters = rules_->clusters.get();
    int32_t start = ubrk_first(clusters);
    // Each boundary pair [start, end) is a byte range of utf8, since the UText is over UTF-8, so
    // substr cuts out exactly one cluster.
    for (int32_t end = ubrk_next(clusters); end != UBRK_DONE; start = end, end = ubrk_next(clusters)) {
      tally.add_cluster(
          text_codec::code_points(utf8.substr(static_cast<size_t>(start), static_cast<size_t>(end - start))));
    }
  }
  // Example: "AB" gives 4, and "A" followed by U+FFFD gives 2 - 10 = -8.
  return tally.sum - 10 * tally.replacements;
}

// A fresh scorer, and so freshly opened rules, for each call.
int64_t scoreText(std::string_view utf8) { return TextScorer().score(utf8); }

}  // namespace zantho::launcher
