/*
 * Stores gaiji pictures in a hash map from key to a size-ordered map: a key is found directly, and
 * the nearest-size search walks one key's sizes in ascending order.
 */
#include "text/gaiji_manager.hpp"

#include <cstdlib>

namespace zantho {

void GaijiManager::set_gaiji(std::string key, uint8_t size, std::shared_ptr<const GaijiPicture> picture) {
  // The key is used for the lookup before it is moved into the item.
  auto& sizes = items_[key];
  sizes[size] = GaijiItem{std::move(picture), std::move(key), size};
}

const GaijiItem* GaijiManager::get(std::string_view key, uint8_t size) const {
  auto it = items_.find(key);
  if (it != items_.end()) {
    auto exact = it->second.find(size);
    if (exact != it->second.end()) return &exact->second;
  }
  return get_nearest(key, size);
}

const GaijiItem* GaijiManager::get_nearest(std::string_view key, uint8_t size) const {
  auto it = items_.find(key);
  if (it == items_.end()) return nullptr;
  const GaijiItem* best = nullptr;
  int best_diff = 0;
  for (const auto& [s, item] : it->second) {
    // Example: with sizes 16 and 24 and a request for 20, both differ by 4; 16 is seen first, and
    // the strict test keeps it.
    const int diff = std::abs(int{s} - int{size});
    if (!best || diff < best_diff) {
      best = &item;
      best_diff = diff;
    }
  }
  return best;
}

std::vector<const GaijiItem*> GaijiManager::entries() const {
  std::vector<const GaijiItem*> out;
  for (const auto& [key, sizes] : items_)
    for (const auto& [size, item] : sizes) out.push_back(&item);
  return out;
}

}  // namespace zantho
