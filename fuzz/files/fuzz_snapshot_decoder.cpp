// Stored records from untrusted bytes: every kind of field, nested values and
// the trailing chunk; whatever decodes must encode and decode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "files/snapshot_codec.hpp"

namespace {

// A script-like value: nil, int, float, string or a nested table.
struct Value {
  std::variant<std::monostate, int32_t, float, std::string, std::vector<Value>> v;
  std::optional<std::map<uint32_t, uint8_t>> extra;
  ZANTHO_SNAPSHOT_FIELDS(v, extra)
};

struct Record {
  uint16_t version = 1;
  bool flag = false;
  char32_t ch = 0;
  std::vector<uint32_t> words;
  std::vector<Value> values;
  std::array<std::pair<int16_t, double>, 2> fixed{};
  std::string name;
  ZANTHO_SNAPSHOT_FIELDS(version, flag, ch, words, values, fixed, name)
};

template <class T>
void check(std::span<const uint8_t> bytes) {
  auto r = zantho::snapshot_codec::decode<T>(bytes);
  if (!r) return;
  auto again = zantho::snapshot_codec::encode(*r);
  if (!again || !zantho::snapshot_codec::decode<T>(*again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  check<Record>(bytes);
  check<Value>(bytes);
  check<std::map<uint8_t, std::string>>(bytes);
  auto chunk = zantho::snapshot_codec::find_chunk(bytes, "ZNTS", zantho::snapshot_codec::kChunkLimit);
  if (chunk && *chunk) check<Record>(**chunk);
  return 0;
}
