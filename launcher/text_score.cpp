#include "text_score.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <string>

#include "text_codec/unicode.hpp"

namespace zantho::launcher {

namespace {

struct TextCloser {
  void operator()(UText* t) const { utext_close(t); }
};
struct BreakCloser {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

bool ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_space(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

struct Tally {
  int64_t sum = 0;
  int64_t replacements = 0;

  void add_cluster(std::u32string_view cps) {
    if (cps.size() == 1 && cps[0] == text_codec::kReplacement) {
      ++replacements;
    } else if (cps == U"\r\n") {
      // white space
    } else if (cps.size() == 1 && cps[0] < 0x80) {
      sum += ascii_alnum(cps[0]) ? 2 : ascii_space(cps[0]) ? 0 : 1;
    } else {
      for (char32_t c : cps) sum += ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF)) ? 3 : 1;
    }
  }
};

}  // namespace

int64_t scoreText(std::string_view utf8) {
  Tally tally;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, TextCloser> text(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
  std::unique_ptr<UBreakIterator, BreakCloser> clusters(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_SUCCESS(status)) ubrk_setUText(clusters.get(), text.get(), &status);
  if (U_FAILURE(status)) {
    // Without the break rules each code point stands alone.
    for (char32_t c : text_codec::code_points(utf8)) tally.add_cluster(std::u32string_view(&c, 1));
  } else {
    int32_t start = ubrk_first(clusters.get());
    for (int32_t end = ubrk_next(clusters.get()); end != UBRK_DONE; start = end, end = ubrk_next(clusters.get())) {
      const std::u32string cps = text_codec::code_points(utf8.substr(static_cast<size_t>(start),
                                                                       static_cast<size_t>(end - start)));
      tally.add_cluster(cps);
    }
  }
  return tally.sum - 10 * tally.replacements;
}

}  // namespace zantho::launcher
