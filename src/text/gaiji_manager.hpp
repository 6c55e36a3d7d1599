// External characters (gaiji): glyph pictures registered under a key and a pixel size.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"

namespace zantho {

// The alpha mask a gaiji picture is drawn from: one byte per pixel, offsets signed.
struct GaijiAlphaMask {
  uint32_t width = 0;
  uint32_t height = 0;
  int16_t offset_x = 0;
  int16_t offset_y = 0;
  std::vector<uint8_t> alpha;  // width x height, row-major
};

// What text layout needs of a gaiji picture. The picture slot object implements it.
class GaijiPicture {
 public:
  virtual ~GaijiPicture() = default;
  // The picture's width in logical pixels (the advance of the unit).
  virtual uint32_t width() const = 0;
  // Nothing when the picture holds no image.
  virtual std::optional<GaijiAlphaMask> export_alpha_mask() const = 0;
};

struct GaijiItem {
  std::shared_ptr<const GaijiPicture> picture;
  std::string key;
  uint8_t size = 0;
};

class GaijiManager {
 public:
  // Replaces an older picture under the same key and size.
  void set_gaiji(std::string key, uint8_t size, std::shared_ptr<const GaijiPicture> picture);
  // Exactly (key, size), else the nearest size.
  const GaijiItem* get(std::string_view key, uint8_t size) const;
  // Smallest size difference; a tie goes to the smaller size.
  const GaijiItem* get_nearest(std::string_view key, uint8_t size) const;

  void clear() { items_.clear(); }
  bool empty() const { return items_.empty(); }

  // Every registration; keys in no particular order, sizes ascending within a key.
  std::vector<const GaijiItem*> entries() const;

  // Restores registrations from stored entries: load turns one stored picture back into
  // a picture (reading it through the game files). The first failure is returned at once;
  // entries applied before it stay.
  template <class Entry, class Load>
  Status apply_entries(const std::vector<Entry>& stored, Load&& load) {
    clear();
    for (const Entry& e : stored) {
      Result<std::shared_ptr<const GaijiPicture>> picture = load(e);
      if (!picture) return std::move(picture).error();
      set_gaiji(e.key, e.size, std::move(picture).value());
    }
    return ok_status();
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::map<uint8_t, GaijiItem>, Hash, std::equal_to<>> items_;
};

}  // namespace zantho
