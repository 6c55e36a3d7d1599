/*
 * Implements the paged, copy-on-write bit table. Reads go through operator[], which treats a null
 * page as zeros. Every write goes through set_word, which swaps in a modified copy of the page
 * instead of writing in place. assign and assign_words build fresh pages, and the snapshot
 * functions store the table as a flat word list.
 */
#include "files/read_text_table.hpp"

#include <algorithm>
#include <bit>

#include "files/snapshot_codec.hpp"

namespace zantho {

namespace {

constexpr size_t page_count(size_t words) {
  // Rounds up: 1500 words need two pages.
  return (words + ReadTextTable::kPageWords - 1) / ReadTextTable::kPageWords;
}

}  // namespace

uint32_t ReadTextTable::operator[](size_t index) const {
  const auto& page = pages_[index / kPageWords];
  return page ? (*page)[index % kPageWords] : 0;
}

bool ReadTextTable::test(uint32_t n) const {
  const size_t index = n / 32;
  // Text 70 is word 2, bit 6; the index check comes first, so operator[] is never asked for a word
  // past size().
  return index < size_ && (((*this)[index] >> (n % 32)) & 1u);
}

bool ReadTextTable::set(uint32_t n) {
  const size_t index = n / 32;
  if (index >= size_) return false;
  const uint32_t word = (*this)[index];
  const uint32_t bit = 1u << (n % 32);
  if (word & bit) return false;
  set_word(index, word | bit);
  return true;
}

void ReadTextTable::set_word(size_t index, uint32_t value) {
  auto& page = pages_[index / kPageWords];
  // Writing the value already there returns early, so an unchanged word never copies a shared page
  // or allocates one for a null page.
  if ((page ? (*page)[index % kPageWords] : 0) == value) return;
  // Another copy may hold this page: the change goes to a copy of it.
  auto changed = page ? std::make_shared<Page>(*page) : std::make_shared<Page>();
  (*changed)[index % kPageWords] = value;
  page = std::move(changed);
}

void ReadTextTable::assign(size_t words, uint32_t value) {
  size_ = words;
  pages_.assign(page_count(words), nullptr);
  if (value == 0) return;
  for (size_t p = 0; p < pages_.size(); ++p) {
    auto page = std::make_shared<Page>();
    // The last page may be partial: 1500 words fill the first page and 476 words of the second,
    // leaving the rest of that page zero.
    std::fill_n(page->begin(), std::min(kPageWords, words - p * kPageWords), value);
    pages_[p] = std::move(page);
  }
}

void ReadTextTable::assign_words(std::span<const uint32_t> words) {
  size_ = words.size();
  pages_.assign(page_count(words.size()), nullptr);
  for (size_t p = 0; p < pages_.size(); ++p) {
    const auto part = words.subspan(p * kPageWords, std::min(kPageWords, words.size() - p * kPageWords));
    // All-zero parts stay null, so they take no memory.
    if (std::all_of(part.begin(), part.end(), [](uint32_t w) { return w == 0; })) continue;
    auto page = std::make_shared<Page>();
    std::copy(part.begin(), part.end(), page->begin());
    pages_[p] = std::move(page);
  }
}

std::vector<uint32_t> ReadTextTable::words() const {
  std::vector<uint32_t> out(size_, 0);
  for (size_t p = 0; p < pages_.size(); ++p) {
    if (!pages_[p]) continue;
    const size_t n = std::min(kPageWords, size_ - p * kPageWords);
    std::copy_n(pages_[p]->begin(), n, out.begin() + static_cast<std::ptrdiff_t>(p * kPageWords));
  }
  return out;
}

bool ReadTextTable::operator==(const ReadTextTable& other) const {
  if (size_ != other.size_) return false;
  static const Page kZero{};
  for (size_t p = 0; p < pages_.size(); ++p) {
    const Page& a = pages_[p] ? *pages_[p] : kZero;
    const Page& b = other.pages_[p] ? *other.pages_[p] : kZero;
    // Two null pages, or one page shared by both tables, resolve to the same address and skip the
    // element-by-element comparison.
    if (&a != &b && a != b) return false;
  }
  return true;
}

// The same bytes as a list of words: its length, then each word little-endian.
void snapshot_encode(snapshot_codec::Encoder& e, const ReadTextTable& table) {
  e.length(table.size());
  static const std::array<uint32_t, ReadTextTable::kPageWords> kZero{};
  for (size_t first = 0; first < table.size(); first += ReadTextTable::kPageWords) {
    const size_t n = std::min(ReadTextTable::kPageWords, table.size() - first);
    std::array<uint32_t, ReadTextTable::kPageWords> page;
    bool zero = true;
    for (size_t i = 0; i < n; ++i) zero &= (page[i] = table[first + i]) == 0;
    if (zero) {
      e.bytes(kZero.data(), n * sizeof(uint32_t));
    } else if constexpr (std::endian::native == std::endian::little) {
      e.bytes(page.data(), n * sizeof(uint32_t));
    } else {
      for (size_t i = 0; i < n; ++i) e.integer(page[i]);
    }
  }
}

bool snapshot_decode(snapshot_codec::Decoder& d, ReadTextTable& table) {
  uint64_t n = 0;
  // Requiring four bytes per word caps the count by the remaining input before the vector is
  // allocated.
  if (!d.count(n, sizeof(uint32_t))) return false;
  std::vector<uint32_t> words(static_cast<size_t>(n));
  for (auto& w : words)
    if (!d.integer(w)) return false;
  table.assign_words(words);
  return true;
}

}  // namespace zantho
