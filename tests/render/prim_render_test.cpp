#include <gtest/gtest.h>

#include <map>

#include "support/test_files.hpp"
#include "support/headless_fixture.hpp"
#include "render/render_model.hpp"
#include "render/frame_renderer.hpp"
#include "base/logger.hpp"
#include "render/present.hpp"

namespace zantho {
namespace {

using test::model_add;
using test::model_over;
using test::near;
using test::Rgba;

constexpr uint32_t kW = 64, kH = 48;
const Rgba kBlack{0, 0, 0, 255};

class PrimRender : public test::HeadlessGl {
 protected:
  void SetUp() override {
    HeadlessGl::SetUp();
    if (IsSkipped()) return;
    auto fr = FrameRenderer::create(device(), kW, kH);
    ASSERT_TRUE(fr.ok()) << fr.error().to_string();
    frame_ = std::move(fr).value();
  }

  std::vector<uint8_t> draw() {
    auto st = frame_->render_virtual(device(), mm_, files_);
    EXPECT_TRUE(st.ok()) << st.error().to_string();
    auto bytes = frame_->target().read_back_rgba8(device());
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? std::move(bytes).value() : std::vector<uint8_t>{};
  }
  static Rgba at(const std::vector<uint8_t>& f, uint32_t x, uint32_t y) { return test::pixel(f, kW, x, y); }

  PrimManager& pm() { return mm_.prim_manager; }
  // A node of the given type linked under `parent`, shown, fully opaque.
  Prim& add(int16_t id, PrimType type, int16_t parent = 0) {
    pm().prim_init_with_type(id, type);
    EXPECT_TRUE(pm().set_prim_group_in(parent, id).ok());
    pm().prim(id).alpha = 255;
    return pm().prim(id);
  }
  Prim& tile(int16_t id, int16_t x, int16_t y, int16_t w, int16_t h, int16_t color, int16_t parent = 0) {
    Prim& p = add(id, PrimType::PrimTypeTile, parent);
    p.x = x;
    p.y = y;
    p.w = w;
    p.h = h;
    p.tile = color;
    return p;
  }
  // Picture slot `slot` filled with w x h pixels where pixel (x, y) = (10x, 10y, 7, 255).
  void gradient_picture(uint16_t slot, uint16_t w, uint16_t h, uint16_t ox = 0, uint16_t oy = 0) {
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.insert(px.end(), {uint8_t(10 * x + 5), uint8_t(10 * y + 5), 7, 255});
    const std::string path = "g" + std::to_string(slot);
    files_.files[path] = test::rgba_picture(w, h, px, ox, oy);
    ASSERT_TRUE(mm_.graphs[slot].load_texture(path, files_.files[path]).ok());
  }
  static Rgba grad(int x, int y) { return {uint8_t(10 * x + 5), uint8_t(10 * y + 5), 7, 255}; }

  MotionManager mm_;
  test::MemoryFiles files_;
  std::unique_ptr<FrameRenderer> frame_;
};

TEST_F(PrimRender, TilesKeepTableBytesAndBlendInLinearLight) {
  mm_.color_manager.at(10) = ColorItem{128, 128, 128, 255};
  mm_.color_manager.at(11) = ColorItem{255, 40, 0, 255};
  mm_.color_manager.at(12) = ColorItem{0, 200, 90, 128};
  tile(1, 0, 0, 10, 10, 10);
  tile(2, 10, 0, 10, 10, 11).alpha = 128;        // half-opaque primitive over black
  tile(3, 20, 0, 10, 10, 12);                    // half-opaque colour over black
  tile(4, 30, 0, 10, 10, 10);
  tile(5, 32, 2, 4, 4, 11).blend = true;         // additive over grey
  Prim& hidden = tile(6, 40, 0, 0, 10, 11);      // zero width: not drawn, children are
  (void)hidden;
  ASSERT_TRUE(pm().set_prim_group_in(6, 7).ok());  // turns 6 into a group at (0, 0)
  pm().prim(6).x = 40;
  pm().prim_init_with_type(7, PrimType::PrimTypeTile);
  pm().prim(7).alpha = 255;
  pm().prim(7).w = pm().prim(7).h = 4;
  pm().prim(7).tile = 2;
  std::map<uint32_t, int32_t> globals{{5, 300}, {6, 20}, {7, 30}, {8, 255}};
  mm_.color_manager.set_int_var_reader([&](uint32_t i) { return globals[i]; });
  tile(8, 50, 0, 4, 4, -1);

  auto f = draw();
  EXPECT_EQ(at(f, 5, 5), (Rgba{128, 128, 128, 255}));  // exact: not lifted to ~188
  EXPECT_TRUE(near(at(f, 15, 5), model_over({255, 40, 0, 255}, 128 / 255.0f, kBlack), 1)) << int(at(f, 15, 5)[0]);
  EXPECT_TRUE(near(at(f, 25, 5), model_over({0, 200, 90, 255}, 128 / 255.0f, kBlack), 1));
  EXPECT_TRUE(near(at(f, 33, 3), model_add({255, 40, 0, 255}, 1, {128, 128, 128, 255}), 1));
  EXPECT_EQ(at(f, 31, 1), (Rgba{128, 128, 128, 255}));
  EXPECT_EQ(at(f, 41, 1), (Rgba{255, 255, 255, 255}));  // child of the reshaped node
  EXPECT_EQ(at(f, 51, 1), (Rgba{44, 20, 30, 255}));     // colour from script globals
  EXPECT_EQ(at(f, 60, 40), kBlack);
}

TEST_F(PrimRender, SpritesWithOffsetsSourceRectsAndLinks) {
  gradient_picture(3, 4, 4, 2, 3);
  gradient_picture(4, 2, 2);
  Prim& group = add(20, PrimType::PrimTypeGroup);
  (void)group;
  Prim& s = add(21, PrimType::PrimTypeSprt, 20);
  pm().prim(20).x = 20;
  s.x = 10;
  s.y = 5;
  s.texture_id = 3;
  // Own source rectangle: u 1 below the offset moves the quad right by 1 and
  // takes 1 pixel off the width.
  Prim& r = add(22, PrimType::PrimTypeSprt);
  r.x = 0;
  r.y = 20;
  r.texture_id = 3;
  r.attr |= prim_attr::kOwnSource;
  r.u = 1;  // offset_x is 2
  r.v = 4;  // one row below offset_y 3
  r.w = 4;
  r.h = 2;
  // A sprite shown through a link uses the linked primitive's picture at its own place.
  Prim& host = add(23, PrimType::PrimTypeSprt);
  host.x = 50;
  host.y = 30;
  host.texture_id = 3;
  pm().prim_init_with_type(24, PrimType::PrimTypeSprt);
  pm().prim(24).texture_id = 4;
  pm().prim(24).x = 1;  // the link's position is not used
  pm().prim(23).sprt = 24;
  // A link to a hidden primitive hides the node and its children.
  Prim& hid = add(25, PrimType::PrimTypeGroup);
  hid.x = 0;
  pm().prim_init_with_type(26, PrimType::PrimTypeNone);
  pm().prim(26).draw_flag = false;
  tile(27, 0, 40, 4, 4, 2, 25);
  pm().prim(25).sprt = 26;
  // A sprite of the previous frame slot -1 or an out-of-range slot must not break the frame.
  add(28, PrimType::PrimTypeSprt).texture_id = -7;
  add(29, PrimType::PrimTypeSprt).texture_id = 5000;

  auto f = draw();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(f, 20 + 10 + 2 + x, 5 + 3 + y), grad(x, y)) << x << "," << y;
  EXPECT_EQ(at(f, 31, 8), kBlack);
  // Source starts at (0, 1) of the picture, drawn from x = 0 + 2 + 1, y = 20 + 3.
  EXPECT_EQ(at(f, 3, 23), grad(0, 1));
  EXPECT_EQ(at(f, 5, 24), grad(2, 2));
  EXPECT_EQ(at(f, 2, 23), kBlack);
  EXPECT_EQ(at(f, 6, 23), kBlack);  // 4 - 1 wide
  EXPECT_EQ(at(f, 3, 25), kBlack);  // 2 high
  EXPECT_EQ(at(f, 50, 30), grad(0, 0));
  EXPECT_EQ(at(f, 51, 31), grad(1, 1));
  EXPECT_EQ(at(f, 52, 30), kBlack);
  EXPECT_EQ(at(f, 1, 41), kBlack);
}

TEST_F(PrimRender, PreviousFrameSprite) {
  mm_.color_manager.at(20) = ColorItem{200, 30, 60, 255};
  tile(1, 0, 0, 8, 8, 20);
  draw();
  pm().prim(1).draw_flag = false;
  Prim& s = add(2, PrimType::PrimTypeSprt);
  s.texture_id = -1;
  s.x = 16;
  auto f = draw();
  EXPECT_EQ(at(f, 17, 1), (Rgba{200, 30, 60, 255}));
  EXPECT_EQ(at(f, 23, 7), (Rgba{200, 30, 60, 255}));
  EXPECT_EQ(at(f, 24, 7), kBlack);
  EXPECT_EQ(at(f, 1, 1), kBlack);
  // Once shown, the next frame copies the frame just drawn (the shifted one).
  auto g = draw();
  EXPECT_EQ(at(g, 33, 1), (Rgba{200, 30, 60, 255}));
}

TEST_F(PrimRender, RotationScaleAndDepth) {
  gradient_picture(3, 4, 2);
  // A quarter turn counter-clockwise about the origin (0, 0): texel (i, j) lands
  // at (x + j, y - 1 - i).
  Prim& rot = add(1, PrimType::PrimTypeSprt);
  rot.texture_id = 3;
  rot.x = 10;
  rot.y = 20;
  rot.rotation = 900;
  // Twice as wide about its own origin (2, 0): covers x from 30 - 2 to 30 + 6.
  std::vector<uint8_t> red(4 * 4 * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  files_.files["red"] = test::rgba_picture(4, 4, red);
  ASSERT_TRUE(mm_.graphs[5].load_texture("red", files_.files["red"]).ok());
  Prim& sc = add(2, PrimType::PrimTypeSprt);
  sc.texture_id = 5;
  sc.x = 30;
  sc.y = 2;
  sc.factor_x = 2000;
  sc.attr |= prim_attr::kOwnOrigin;
  sc.opx = 2;
  // 3D: at depth 1000 from the camera with factor 1000 the scale is 1, the
  // position is measured from the centre and the camera shifts it.
  Prim& d3 = add(3, PrimType::PrimTypeSprt);
  d3.texture_id = 5;
  d3.attr |= prim_attr::k3d;
  d3.z = 1000;
  d3.x = -10;
  d3.y = 4;
  mm_.v3d_motion = {4, 0, 0};

  auto f = draw();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j)
      EXPECT_TRUE(near(at(f, 10 + j, 20 - 1 - i), grad(i, j), 1)) << i << "," << j;
  EXPECT_EQ(at(f, 12, 18), kBlack);
  EXPECT_EQ(at(f, 10, 20), kBlack);
  const Rgba r{255, 0, 0, 255};
  EXPECT_EQ(at(f, 28, 2), r);
  EXPECT_EQ(at(f, 35, 5), r);
  EXPECT_EQ(at(f, 27, 2), kBlack);
  EXPECT_EQ(at(f, 36, 2), kBlack);
  // Centre (32, 24) + (-10, 4) - camera (4, 0) = (18, 28).
  EXPECT_EQ(at(f, 18, 28), r);
  EXPECT_EQ(at(f, 21, 31), r);
  EXPECT_EQ(at(f, 17, 28), kBlack);
  EXPECT_EQ(at(f, 22, 28), kBlack);
}

TEST_F(PrimRender, CustomRootDrawsAboveColourFade) {
  tile(1, 0, 0, kW, kH, 2);  // white screen
  // A detached group as custom root with a green tile.
  pm().prim_init_with_type(50, PrimType::PrimTypeGroup);
  pm().prim(50).alpha = 255;
  mm_.color_manager.at(30) = ColorItem{0, 255, 0, 255};
  tile(51, 4, 4, 4, 4, 30, 50);
  pm().custom_root = 50;
  mm_.color_manager.at(31) = ColorItem{255, 0, 0, 255};
  mm_.dissolve.dissolve_type = DissolveType::ColoredFadeOut;
  mm_.dissolve.color_id = 31;
  mm_.dissolve.alpha = 0.5f;
  auto f = draw();
  EXPECT_EQ(at(f, 5, 5), (Rgba{0, 255, 0, 255}));
  EXPECT_TRUE(near(at(f, 20, 20), model_over({255, 0, 0, 255}, 0.5f, {255, 255, 255, 255}), 1));
  // The load fade covers too, also below the custom-root tree.
  mm_.dissolve.dissolve_type = DissolveType::None;
  mm_.dissolve2.alpha = 1;
  mm_.dissolve2.color_id = 1;
  f = draw();
  EXPECT_EQ(at(f, 20, 20), kBlack);
  EXPECT_EQ(at(f, 5, 5), (Rgba{0, 255, 0, 255}));
}

std::vector<uint8_t> mask_file(uint32_t w, uint32_t h, uint8_t (*value)(uint32_t x, uint32_t y)) {
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) raw.push_back(value(x, y));
  picture::EncodeOptions o;
  o.texture_type = 3;
  o.width = static_cast<uint16_t>(w);
  o.height = static_cast<uint16_t>(h);
  return picture::encode(o, raw);
}

TEST_F(PrimRender, MaskDissolveOverlays) {
  // Mask value rises left to right: 4 per column.
  auto mask = mask_file(kW, kH, [](uint32_t x, uint32_t) { return uint8_t(x * 4); });
  ASSERT_TRUE(mm_.dissolve.mask.load_mask("mask", mask).ok());
  tile(1, 0, 0, kW, kH, 2);

  // Fade out at half progress: black laid over with alpha equal to the mask value.
  mm_.dissolve.dissolve_type = DissolveType::MaskFadeOut;
  mm_.dissolve.alpha = 0.5f;
  auto f = draw();
  for (uint32_t x : {0u, 10u, 32u, 63u}) {
    EXPECT_TRUE(near(at(f, x, 7), model_over(kBlack, x * 4 / 255.0f, {255, 255, 255, 255}), 1)) << x;
  }
  mm_.dissolve.alpha = 0;  // fully transparent
  EXPECT_EQ(at(draw(), 63, 0), (Rgba{255, 255, 255, 255}));
  mm_.dissolve.alpha = 1;  // opaque black
  EXPECT_EQ(at(draw(), 0, 0), kBlack);

  // Fade in: the old (white) screen stays where the mask is at or above the
  // threshold 127 and the new (red) scene shows elsewhere.
  mm_.dissolve.dissolve_type = DissolveType::MaskFadeIn;
  mm_.dissolve.alpha = 0;
  draw();  // white again: the screen the dissolve starts from
  mm_.dissolve.serial = 1;
  mm_.dissolve.alpha = 0.5f;
  mm_.color_manager.at(40) = ColorItem{255, 0, 0, 255};
  pm().prim(1).tile = 40;
  f = draw();
  EXPECT_EQ(at(f, 31, 5), (Rgba{255, 0, 0, 255}));    // 124 < 127
  EXPECT_EQ(at(f, 32, 5), (Rgba{255, 255, 255, 255}));  // 128 >= 127
}

TEST_F(PrimRender, LetterboxedPresentKeepsBytes) {
  mm_.color_manager.at(10) = ColorItem{128, 64, 32, 255};
  tile(1, 0, 0, 1, 1, 10);
  tile(2, kW - 1, kH - 1, 1, 1, 2);
  draw();
  ASSERT_TRUE(surface().resize(128, 128).ok());
  ASSERT_TRUE(frame_->present(surface()).ok());
  auto s = surface().read_back_rgba8();
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s->size(), 128u * 128 * 4);
  // k = 2, picture at y 16..112.
  EXPECT_EQ(test::pixel(*s, 128, 0, 15), kBlack);
  EXPECT_EQ(test::pixel(*s, 128, 0, 16), (Rgba{128, 64, 32, 255}));
  EXPECT_EQ(test::pixel(*s, 128, 1, 17), (Rgba{128, 64, 32, 255}));
  EXPECT_EQ(test::pixel(*s, 128, 2, 16), kBlack);
  EXPECT_EQ(test::pixel(*s, 128, 127, 111), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(test::pixel(*s, 128, 127, 112), kBlack);
  const auto lb = render::letterbox(640, 480, 1024, 1024);
  EXPECT_FLOAT_EQ(lb.offset_y, 128);
  EXPECT_FLOAT_EQ(lb.scale, 1.6f);
  ASSERT_TRUE(surface().resize(64, 64).ok());
}

TEST_F(PrimRender, DamagedTreeShapesAreSkippedNotFatal) {
  // A sprite-animation chain that loops draws nothing.
  add(2, PrimType::PrimTypeSprt).sprt = 3;
  pm().prim(3).draw_flag = true;
  pm().prim(3).sprt = 2;
  // A child whose sibling link points at itself is drawn once.
  add(10, PrimType::PrimTypeGroup);
  tile(1, 0, 0, 4, 4, 2, 10);
  pm().prim(1).next_sibling = 1;
  std::vector<std::string> logs;
  logger::ScopedCapture cap([&](logger::Level, std::string_view, std::string_view m) { logs.emplace_back(m); });
  frame_->prims().trace_prims = true;
  auto f = draw();
  EXPECT_EQ(at(f, 1, 1), (Rgba{255, 255, 255, 255}));
  bool sibling = false, chain = false, traced = false;
  for (const auto& l : logs) {
    sibling |= l.find("child sibling chain too long") != std::string::npos;
    chain |= l.find("sprt chain loops") != std::string::npos;
    traced |= l.find("[prim] depth=2 prim_id=1 draw_id=1 parent=(0.00,0.00) draw_xy=(0.00,0.00) alpha=1.000 "
                     "type=PrimTypeTile attr=0x00000040") != std::string::npos;
  }
  EXPECT_TRUE(traced);
  EXPECT_TRUE(sibling);
  EXPECT_TRUE(chain);
}

TEST_F(PrimRender, PicturesAreUploadedOncePerGenerationAndRawUpdatesInPlace) {
  gradient_picture(3, 2, 2);
  add(1, PrimType::PrimTypeSprt).texture_id = 3;
  draw();
  const uint64_t gen = mm_.graphs[3].generation;
  EXPECT_EQ(frame_->prims().uploaded_generation(3), gen);
  EXPECT_TRUE(mm_.graphs[3].evicted);  // pristine file pixels dropped once uploaded
  auto f = draw();
  EXPECT_EQ(at(f, 1, 1), grad(1, 1));  // drawn from the GPU copy

  ASSERT_TRUE(mm_.load_texture_from_buff(6, std::vector<uint8_t>(16, 255), 2, 2).ok());
  add(2, PrimType::PrimTypeSprt).texture_id = 6;
  pm().prim(2).x = 10;
  draw();
  std::vector<uint8_t> green{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  ASSERT_TRUE(mm_.load_texture_from_buff(6, green, 2, 2).ok());
  f = draw();
  EXPECT_EQ(at(f, 11, 1), (Rgba{0, 255, 0, 255}));
  mm_.unload_graph(6);
  f = draw();
  EXPECT_EQ(at(f, 11, 1), kBlack);
  EXPECT_FALSE(frame_->prims().uploaded_generation(6));
}

TEST_F(PrimRender, OpacityIsNotInheritedAndCustomRootUnderRootDrawsTwice) {
  Prim& g = add(1, PrimType::PrimTypeGroup);
  (void)g;
  tile(2, 0, 0, 4, 4, 2, 1);
  pm().prim(1).alpha = 0;  // a transparent group does not fade its children
  // A half-opaque tile whose group is both under the root and the custom root.
  add(3, PrimType::PrimTypeGroup);
  mm_.color_manager.at(12) = ColorItem{255, 0, 0, 255};
  tile(4, 10, 0, 4, 4, 12, 3).alpha = 128;
  pm().custom_root = 3;
  auto f = draw();
  EXPECT_EQ(at(f, 1, 1), (Rgba{255, 255, 255, 255}));
  const Rgba once = model_over({255, 0, 0, 255}, 128 / 255.0f, kBlack);
  EXPECT_TRUE(near(at(f, 11, 1), model_over({255, 0, 0, 255}, 128 / 255.0f, once), 1)) << int(at(f, 11, 1)[0]);
}

TEST_F(PrimRender, TextPrimitivesDrawTheirRasterScaledAndClipped) {
  // Text slot 3: an 8x8 raster at scale 2 (4x4 virtual pixels), origin 2,2 raster pixels.
  std::vector<uint8_t> raster(8 * 8 * 4);
  for (size_t i = 0; i < raster.size(); i += 4) {
    raster[i + 1] = 200;
    raster[i + 3] = 255;
  }
  ASSERT_TRUE(mm_.graphs[kTextGraphBase + 3].load_from_owned_rgba(raster, 8, 8, 4, 4, 2, 2, 2.0f).ok());
  Prim& t = add(1, PrimType::PrimTypeText);
  t.text_index = 3;
  t.x = 10;
  t.y = 10;
  Prim& c = add(2, PrimType::PrimTypeText);  // clipped to 2 columns
  c.text_index = 3;
  c.x = 30;
  c.y = 10;
  c.attr |= prim_attr::kOwnSource;
  c.u = 0;
  c.v = 0;
  c.w = 3;
  c.h = 10;
  add(3, PrimType::PrimTypeText).text_index = 40;  // no such slot: nothing
  auto f = draw();
  const Rgba green{0, 200, 0, 255};
  EXPECT_EQ(at(f, 10, 10), kBlack);  // the origin moves it by 1 virtual pixel
  EXPECT_EQ(at(f, 11, 11), green);
  EXPECT_EQ(at(f, 14, 14), green);
  EXPECT_EQ(at(f, 15, 14), kBlack);
  EXPECT_EQ(at(f, 31, 11), green);
  EXPECT_EQ(at(f, 32, 11), green);
  EXPECT_EQ(at(f, 33, 11), kBlack);
}

TEST_F(PrimRender, PicturesBeyondTheGpuLimitAreRefusedNotFatal) {
  const uint32_t w = device().max_texture_size() + 1;
  if (w >= 65536) GTEST_SKIP() << "GPU limit beyond picture sizes";
  ASSERT_TRUE(mm_.load_texture_from_buff(3, std::vector<uint8_t>(size_t{w} * 4, 255), w, 1).ok());
  add(1, PrimType::PrimTypeSprt).texture_id = 3;
  tile(2, 0, 4, 2, 2, 2);
  std::vector<std::string> logs;
  logger::ScopedCapture cap([&](logger::Level, std::string_view, std::string_view m) { logs.emplace_back(m); });
  auto f = draw();
  draw();  // refused once per picture generation, not every frame
  EXPECT_EQ(at(f, 0, 0), kBlack);
  EXPECT_EQ(at(f, 0, 4), (Rgba{255, 255, 255, 255}));
  size_t failures = 0;
  for (const auto& l : logs) failures += l.find("upload of picture 3 failed") != std::string::npos;
  EXPECT_EQ(failures, 1u);
}

TEST_F(PrimRender, HidpiTargetDrawsVirtualPixelsLarger) {
  ASSERT_TRUE(frame_->set_hidpi_scale(device(), 1.0).ok());
  EXPECT_EQ(frame_->target().texture_width(), kW);
  ASSERT_TRUE(frame_->set_hidpi_scale(device(), 2.0).ok());
  EXPECT_EQ(frame_->target().texture_width(), 2 * kW);
  EXPECT_EQ(frame_->target().texture_height(), 2 * kH);
  EXPECT_EQ(frame_->target().logical_width(), kW);
  tile(1, 1, 1, 1, 1, 2);
  auto f = draw();
  auto px = [&](uint32_t x, uint32_t y) { return test::pixel(f, 2 * kW, x, y); };
  EXPECT_EQ(px(1, 1), kBlack);
  EXPECT_EQ(px(2, 2), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(px(3, 3), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(px(4, 4), kBlack);
}

}  // namespace
}  // namespace zantho

namespace zantho {
namespace {

// Snow: each flake is a quad of its picture, centred on the flake, scaled by
// 1000 / period and faded by the opacity stops.
TEST_F(PrimRender, SnowFlakesAreCentredScaledAndFadedByPeriod) {
  std::vector<uint8_t> white(9 * 9 * 4, 255);
  files_.files["flake"] = test::rgba_picture(9, 9, white, 0, 0);
  ASSERT_TRUE(mm_.graphs[20].load_texture("flake", files_.files["flake"]).ok());
  SnowMotion& s = mm_.snow_motions.slots[1];
  s.enabled = true;
  s.graph_base = 20;
  s.flake_width = s.flake_height = 9;  // 8 x 8 of the picture is used
  s.variants = 1;
  s.period_min = 500;
  s.period_mid = 1000;
  s.period_max = 2000;
  s.color_min = 255;
  s.color_mid = 255;
  s.color_max = 0;
  s.flake_count = 2;
  s.flakes[0] = SnowFlake{0, 1000.0f, 20.0f, 20.0f};  // 8 x 8 around (20, 20), opaque
  s.flakes[1] = SnowFlake{0, 1500.0f, 45.0f, 30.0f};  // 5.33 x 5.33 around (45, 30), half opacity
  s.order[0] = 0;
  s.order[1] = 1;
  Prim& p = add(1, PrimType::PrimTypeSnow);
  p.texture_id = 1;
  p.draw_flag = true;
  const auto f = draw();
  EXPECT_TRUE(near(at(f, 20, 20), Rgba{255, 255, 255, 255}, 1));
  EXPECT_TRUE(near(at(f, 16, 16), Rgba{255, 255, 255, 255}, 1));
  EXPECT_TRUE(near(at(f, 24, 24), kBlack, 1));  // past the 8-pixel quad
  const Rgba half = at(f, 45, 30);
  EXPECT_GT(half[0], 150);  // half opacity over black, blended in linear light
  EXPECT_LT(half[0], 230);
  EXPECT_TRUE(near(at(f, 49, 30), kBlack, 1));  // the smaller, far flake ends sooner
  // A disabled slot draws nothing.
  s.enabled = false;
  EXPECT_TRUE(near(at(draw(), 20, 20), kBlack, 1));
}

}  // namespace
}  // namespace zantho
