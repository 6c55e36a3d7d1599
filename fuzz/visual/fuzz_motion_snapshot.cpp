// Bytes read as a saved visual state: a damaged record is refused by the
// decoder or by apply; whatever apply accepts must run a few frames, answer
// hit tests and store again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "picture_encoder.hpp"
#include "visual/visual_state.hpp"
#include "files/snapshot_codec.hpp"

namespace {

std::vector<uint8_t> picture_file(uint16_t type, uint16_t entries) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {uint8_t(16 * i), uint8_t(255 - 16 * i), 40, uint8_t(i < 8 ? 255 : 0)});
  std::vector<uint8_t> raw;
  for (uint16_t e = 0; e < entries; ++e) {
    auto stored = zantho::picture::stored_from_rgba(type, rgba);
    raw.insert(raw.end(), stored.begin(), stored.end());
  }
  zantho::picture::EncodeOptions o;
  o.texture_type = type;
  o.width = 4;
  o.height = 4;
  o.entry_count = entries;
  return zantho::picture::encode(o, raw);
}

// The game folder of the seeds: a picture, a mask and a parts picture.
class Files final : public zantho::GameFileReader {
 public:
  Files() {
    files_["a.hzc"] = picture_file(1, 1);
    files_["m.hzc"] = picture_file(3, 1);
    files_["p.hzc"] = picture_file(2, 2);
  }
  zantho::Result<std::vector<uint8_t>> read_file(std::string_view path) const override {
    auto it = files_.find(path);
    if (it == files_.end()) return zantho::Error(zantho::ZanthoError::NotFound, "not found");
    return it->second;
  }

 private:
  std::map<std::string, std::vector<uint8_t>, std::less<>> files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zantho;
  static const Files files;
  auto snap = snapshot_codec::decode<MotionManagerSnapshotV1>(std::span(data, size));
  if (!snap) return 0;
  auto mm = std::make_unique<MotionManager>();
  if (!mm->apply_snapshot_v1(*snap, files).ok()) return 0;

  for (int16_t id = 0; id < 64; ++id) (void)mm->prim_hit(id, true, true, 5, 5);
  mm->update_parts_motions(40, files);
  mm->update_parts_motions(-1, files);
  mm->tick_dissolve(40);
  mm->dissolve2.tick(40);
  (void)mm->text_slots_with_active_fadeout();
  (void)mm->debug_dump_motion_state(4);

  // What was accepted stores and loads again without change.
  const auto captured = mm->capture_snapshot_v1();
  auto bytes = snapshot_codec::encode(captured);
  if (!bytes) __builtin_trap();
  auto back = snapshot_codec::decode<MotionManagerSnapshotV1>(*bytes);
  if (!back) __builtin_trap();
  auto again = snapshot_codec::encode(*back);
  if (!again || *again != *bytes) __builtin_trap();
  auto restored = std::make_unique<MotionManager>();
  if (!restored->apply_snapshot_v1(*back, files).ok()) __builtin_trap();
  return 0;
}
