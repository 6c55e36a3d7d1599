// Save slot files from untrusted bytes: header, thumbnail, state chunk, and the
// same bytes as a global save file.
#include <cstddef>
#include <cstdint>

#include "saves/global_savedata.hpp"
#include "saves/save_item.hpp"
#include "saves/save_state_chunk.hpp"

namespace {

struct State {
  uint16_t version = 1;
  std::vector<std::string> texts;
  std::map<uint32_t, std::optional<int32_t>> slots;
  ZANTHO_SNAPSHOT_FIELDS(version, texts, slots)
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zantho;
  std::span<const uint8_t> bytes(data, size);
  (void)SaveItem::load_from_mem(bytes, Nls::UTF8);
  (void)SaveItem::load_from_mem(bytes, Nls::ShiftJIS);
  (void)SaveItem::read_thumb_texture_from_mem(bytes, 96, 72);
  (void)SaveItem::read_thumb_texture_from_mem(bytes, 2, 2);
  (void)try_decode_state_chunk_v1<State>(bytes);
  using Value = std::variant<std::monostate, int32_t, float, std::string>;
  (void)decode_global_savedata_file<Value>(bytes);
  return 0;
}
