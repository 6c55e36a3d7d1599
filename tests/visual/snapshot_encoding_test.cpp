// The stored byte form of the visual-state records: small records against bytes
// worked out by hand, damaged records refused, and a busy scene that survives
// capture, encode, decode and apply.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/busy_motion_fixture.hpp"
#include "visual/visual_state.hpp"
#include "files/snapshot_codec.hpp"

namespace zantho {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes zeros(size_t n) { return Bytes(n, 0); }

template <class T>
Bytes encoded(const T& v) {
  auto bytes = snapshot_codec::encode(v);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? std::move(bytes).value() : Bytes{};
}

// Checks the bytes both ways: the record encodes to them and decodes back from them.
template <class T>
void expect_golden(const T& record, const Bytes& golden) {
  EXPECT_EQ(encoded(record), golden);
  auto back = snapshot_codec::decode<T>(golden);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_TRUE(*back == record);
}

TEST(SnapshotEncoding, ColourAndSecondDissolve) {
  expect_golden(ColorItem{0x10, 0x20, 0x30, 0xFF}, {0x10, 0x20, 0x30, 0xFF});

  Dissolve2SnapshotV1 d2;
  d2.mode = 2;
  d2.color_id = 1;
  d2.dur_ms = 600;
  d2.elapsed_ms = 40;
  d2.alpha = 0.5f;
  d2.fade_back = true;
  expect_golden(d2, {0x02,                     // mode
                     0x01, 0x00, 0x00, 0x00,   // color_id
                     0x58, 0x02, 0x00, 0x00,   // dur_ms 600
                     0x28, 0x00, 0x00, 0x00,   // elapsed_ms 40
                     0x00, 0x00, 0x00, 0x3F,   // alpha 0.5f
                     0x01});                   // fade_back
}

TEST(SnapshotEncoding, PrimitiveIsFiftyOneBytes) {
  PrimSnapshotV1 p;
  p.typ = 4;
  p.draw_flag = true;
  p.alpha = 0x80;
  p.is_paused = true;
  p.parent = 1;
  p.next_sibling = 3;
  p.x = -2;
  p.y = 0x0102;
  p.w = 10;
  p.h = 20;
  p.rotation = 3599;
  p.factor_y = 500;
  p.texture_id = -2;
  p.tile = -1;
  p.text_index = 5;
  p.attr = 0x45;
  const Bytes golden = {
      0x04, 0x01, 0x80, 0x00, 0x01,  // typ, draw_flag, alpha, blend, is_paused
      0x01, 0x00, 0xFF, 0xFF,        // parent 1, sprt -1
      0xFF, 0xFF, 0x03, 0x00,        // prev_sibling -1, next_sibling 3
      0xFF, 0xFF, 0xFF, 0xFF,        // first_child, last_child
      0xFE, 0xFF, 0x02, 0x01,        // x -2, y 0x102
      0x0A, 0x00, 0x14, 0x00,        // w, h
      0x00, 0x00, 0x00, 0x00,        // u, v
      0x00, 0x00, 0x00, 0x00,        // opx, opy
      0x0F, 0x0E,                    // rotation 3599
      0xE8, 0x03, 0xF4, 0x01,        // factor_x 1000, factor_y 500
      0xFE, 0xFF, 0x00, 0x00,        // texture_id -2, z
      0xFF, 0xFF, 0x05, 0x00,        // tile -1, text_index 5
      0x45, 0x00, 0x00, 0x00,        // attr
  };
  ASSERT_EQ(golden.size(), 51u);
  expect_golden(p, golden);
}

TEST(SnapshotEncoding, PictureSlotWithPixels) {
  GraphBuffSnapshotV1 g;
  g.id = 0x0102;
  g.r_value = 100;
  g.g_value = 50;
  g.texture_ready = true;
  g.texture_path = "ab";
  g.offset_x = 1;
  g.offset_y = -1;
  g.width = 2;
  g.height = 1;
  g.display_width = 2;
  g.display_height = 1;
  g.load_kind = GraphBuffLoadKind::RawRgba;
  g.rgba = Bytes{1, 2, 3, 4, 5, 6, 7, 8};
  expect_golden(g, cat({
                       {0x02, 0x01, 0x64, 0x32, 0x00, 0x01},  // id, tone, texture_ready
                       {0x02, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'},  // texture_path
                       {0x01, 0x00, 0xFF, 0xFF},               // offset_x, offset_y
                       {0x02, 0x00, 0x01, 0x00},               // width, height
                       {0x02, 0x00, 0x01, 0x00},               // display size
                       {0x00, 0x00, 0x00, 0x00},               // u, v
                       {0x04, 0x00, 0x00, 0x00},               // load_kind RawRgba
                       {0x01, 0x08, 0, 0, 0, 0, 0, 0, 0},      // rgba present, 8 bytes
                       {1, 2, 3, 4, 5, 6, 7, 8},
                   }));
}

TEST(SnapshotEncoding, PartsRecords) {
  PartsManagerSnapshotV1 parts;
  parts.items.push_back(PartsItemSnapshotV1{-3, 100, 90, 80, true, "p", true});
  parts.motions.push_back(PartsMotionSnapshotV1{true, 2, 1, 7, 40, 5000});
  parts.free_ids = {7, 0};
  parts.free_top = 1;
  expect_golden(parts, cat({
                           {0x01, 0, 0, 0, 0, 0, 0, 0},                   // one item
                           {0xFD, 0xFF, 100, 90, 80, 0x01},               // prim_id -3, tone, running
                           {0x01, 0, 0, 0, 0, 0, 0, 0, 'p', 0x01},        // texture_name, loaded
                           {0x01, 0, 0, 0, 0, 0, 0, 0},                   // one motion
                           {0x01, 0x02, 0x01, 0x07},                      // running, parts, entry, id
                           {0x28, 0, 0, 0, 0x88, 0x13, 0, 0},             // elapsed 40, duration 5000
                           {0x02, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x00, 0x01},  // free_ids, free_top
                       }));
}

// The whole visual state in its field order: colours, tree, picture slots,
// parts, main dissolve (with its primitive and mask slot), second dissolve.
TEST(SnapshotEncoding, MotionManagerRecordFieldOrder) {
  MotionManagerSnapshotV1 s;
  s.colors = {ColorItem{1, 2, 3, 4}};
  s.prims.custom_root = 5;
  s.parts.free_top = 1;
  s.dissolve.dissolve_type = 3;
  s.dissolve.color_id = 9;
  s.dissolve.dur_ms = 800;
  s.dissolve.alpha = 1.0f;
  const Bytes default_prim = cat({zeros(5), Bytes(12, 0xFF), zeros(18), {0xE8, 0x03, 0xE8, 0x03}, zeros(12)});
  ASSERT_EQ(default_prim.size(), 51u);
  const Bytes default_graph = cat({zeros(6), zeros(8), zeros(16), zeros(4), {0x00}});
  expect_golden(s, cat({
                       {0x01, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4},  // colors
                       {0x05, 0x00},                             // custom_root
                       zeros(8), zeros(8),                       // prims, ids
                       zeros(8),                                 // graphs
                       zeros(8), zeros(8),                       // text: items, readed_text
                       zeros(8), zeros(8), zeros(8), {0x01},     // parts
                       zeros(8),                                 // gaiji
                       {0x03, 0x09, 0, 0, 0, 0x20, 0x03, 0, 0},  // dissolve type, colour, duration
                       zeros(4), {0x00, 0x00, 0x80, 0x3F},       // elapsed, alpha 1.0f
                       default_prim, default_graph,
                       {0x00, 0, 0, 0, 0, 0x01, 0, 0, 0},        // dissolve2: mode, colour, duration 1
                       zeros(4), zeros(4), {0x00},               // elapsed, alpha, fade_back
                   }));
}

TEST(SnapshotEncoding, DamagedRecordsAreRefused) {
  GraphBuffSnapshotV1 g;
  g.texture_path = "ab";
  const Bytes graph = encoded(g);
  const size_t kind_at = 6 + 10 + 16;  // load_kind follows the eight i16 fields
  const Bytes prim = encoded(PrimSnapshotV1{});

  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;  // a part of the error text, or empty
  };
  auto with = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
    std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  auto plus = [](Bytes b, uint8_t extra) {
    b.push_back(extra);
    return b;
  };
  const Case graph_cases[] = {
      {"load kind 5", with(graph, kind_at, {5, 0, 0, 0}), "variant index 0 <= i < 5"},
      {"load kind past u8", with(graph, kind_at, {0, 1, 0, 0}), "variant index 0 <= i < 5"},
      {"pixel marker 2", with(graph, kind_at + 4, {2}), ""},
      {"texture_ready 2", with(graph, 5, {2}), ""},
      {"path not UTF-8", with(graph, 14, {0xFF}), ""},
      {"path longer than the record", with(graph, 6, {0xFF, 0xFF}), ""},
      {"truncated", Bytes(graph.begin(), graph.end() - 1), ""},
      {"trailing byte", plus(graph, 0), ""},
  };
  for (const Case& c : graph_cases) {
    auto r = snapshot_codec::decode<GraphBuffSnapshotV1>(c.bytes);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.error().to_string().find(c.message), std::string::npos) << c.what << ": " << r.error().to_string();
  }
  for (size_t at : {1, 3, 4}) {  // the bool bytes of a primitive
    EXPECT_FALSE(snapshot_codec::decode<PrimSnapshotV1>(with(prim, at, {2})).ok()) << at;
  }
  EXPECT_FALSE(snapshot_codec::decode<ColorItem>(Bytes{1, 2, 3}).ok());

  // A count far beyond the data is refused before anything is reserved.
  Bytes huge = encoded(MotionManagerSnapshotV1{});
  std::fill(huge.begin(), huge.begin() + 8, 0xFF);
  EXPECT_FALSE(snapshot_codec::decode<MotionManagerSnapshotV1>(huge).ok());
}

TEST(SnapshotEncoding, BusySceneSurvivesEncodeDecodeAndApply) {
  test::Busy b;
  const MotionManagerSnapshotV1 captured = b.mm->capture_snapshot_v1();
  const Bytes bytes = encoded(captured);
  auto decoded = snapshot_codec::decode<MotionManagerSnapshotV1>(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
  EXPECT_TRUE(*decoded == captured);

  auto fresh = std::make_unique<MotionManager>();
  ASSERT_TRUE(fresh->apply_snapshot_v1(*decoded, b.files).ok());
  // A restored text slot is marked for upload; everything else comes back as it was.
  MotionManagerSnapshotV1 expected = captured;
  for (auto& t : expected.text.items) t.dirty = true;
  const MotionManagerSnapshotV1 again = fresh->capture_snapshot_v1();
  EXPECT_TRUE(again == expected);
  EXPECT_EQ(encoded(again), encoded(expected));

  // Every cut of the record is refused.
  for (size_t cut = 0; cut < bytes.size(); cut += bytes.size() / 61 + 1) {
    EXPECT_FALSE(snapshot_codec::decode<MotionManagerSnapshotV1>(std::span(bytes).first(cut)).ok()) << cut;
  }
}

}  // namespace
}  // namespace zantho
