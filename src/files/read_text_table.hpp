// The read-text table: one bit per text number, stored as 32-bit words.
//
// A save captures the table and a load puts it back, often many times per game
// session, while a script marks at most a few texts between two of them. The
// words are kept in fixed pages shared between copies: copying the table copies
// page handles, an all-zero page takes no memory, and a page that changes is
// copied first, so a copy costs what was marked since, not the whole table.
// Pages are never written once shared, so copies may be read on other threads.
//
// Its stored form is that of a plain list of 32-bit words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zantho {

namespace snapshot_codec {
class Encoder;
class Decoder;
}  // namespace snapshot_codec

class ReadTextTable {
 public:
  static constexpr size_t kPageWords = 1024;

  ReadTextTable() = default;
  // A table of `words` words, every text unread.
  explicit ReadTextTable(size_t words) { assign(words, 0); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Word `index` (< size()).
  uint32_t operator[](size_t index) const;

  // Whether text n is marked; numbers past the table read as unread.
  bool test(uint32_t n) const;
  // Marks text n; true when it was not marked before (false past the table).
  bool set(uint32_t n);
  // Sets word `index` (< size()).
  void set_word(size_t index, uint32_t value);

  // `words` words, each `value`.
  void assign(size_t words, uint32_t value);
  void assign_words(std::span<const uint32_t> words);
  std::vector<uint32_t> words() const;

  bool operator==(const ReadTextTable& other) const;

 private:
  using Page = std::array<uint32_t, kPageWords>;

  std::vector<std::shared_ptr<const Page>> pages_;  // null: all zero
  size_t size_ = 0;
};

void snapshot_encode(snapshot_codec::Encoder& e, const ReadTextTable& table);
bool snapshot_decode(snapshot_codec::Decoder& d, ReadTextTable& table);

}  // namespace zantho
