/*
 * Checks ColorManager's tile colour lookup. Indexes wrap into a table of 256 entries, and index -1
 * is built from script integer globals read through a callback.
 */
#include "visual/color_manager.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zantho {
namespace {

TEST(ColorTable, InitialEntriesIndexingAndScriptGlobals) {
  ColorManager cm;
  EXPECT_EQ(cm.tile_color(0), (ColorItem{0, 0, 0, 0}));
  EXPECT_EQ(cm.tile_color(1), (ColorItem{0, 0, 0, 255}));
  EXPECT_EQ(cm.tile_color(2), (ColorItem{255, 255, 255, 255}));
  EXPECT_EQ(cm.tile_color(257), (ColorItem{0, 0, 0, 255}));
  cm.at(254) = ColorItem{1, 2, 3, 4};
  EXPECT_EQ(cm.tile_color(-2), (ColorItem{1, 2, 3, 4}));
  EXPECT_EQ(cm.tile_color(-1), (ColorItem{0, 0, 0, 0}));  // no globals wired yet

  std::map<uint32_t, int32_t> globals{{5, 300}, {6, 7}, {7, -1}};
  cm.set_int_var_reader([&](uint32_t i) {
    auto it = globals.find(i);
    return it == globals.end() ? 0 : it->second;
  });
  // Globals 5 to 8 give r, g, b and a, cut to 8 bits: 300 becomes 44, -1 becomes 255, and the
  // unset global 8 reads 0.
  EXPECT_EQ(cm.tile_color(-1), (ColorItem{44, 7, 255, 0}));
  globals[8] = 128;  // read at every call
  EXPECT_EQ(cm.tile_color(-1).a, 128);
}

}  // namespace
}  // namespace zantho
