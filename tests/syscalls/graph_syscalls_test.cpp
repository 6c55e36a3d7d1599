/*
 * Drives the primitive, picture and colour script functions through GameData::do_syscall and
 * checks the resulting primitive, tree and colour state together with the Error-level messages
 * they log. The fixture installs the shared syscall table into its own GameData and collects every
 * Error message into errors, so each test can compare refusals word for word. Results of call are
 * mostly discarded because most refusals are logged rather than returned. Primitives are read back
 * by id through the motion prim manager.
 */
#include <gtest/gtest.h>

#include "syscalls/syscall_table.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

// Short builders for the integer and Nil arguments the tests pass.
Variant I(int32_t v) { return Variant::integer(v); }
const Variant N;

class GraphSyscalls : public ::testing::Test {
 protected:
  GraphSyscalls()
      : capture_([this](logger::Level level, std::string_view, std::string_view message) {
          if (level == logger::Level::Error) errors.emplace_back(message);
        }) {
    // do_syscall looks names up through this table, so it must be set before any call.
    world.syscalls = &SYSCALL_TBL();
  }
  Result<Variant> call(std::string_view name, std::vector<Variant> args = {}) {
    return world.do_syscall(name, std::move(args));
  }
  Prim& prim(int16_t id) { return world.motion.prim_manager.prim(id); }
  GameData world;
  std::vector<std::string> errors;
  logger::ScopedCapture capture_;
};

TEST_F(GraphSyscalls, PositionsKeepNilFieldsAndRefuseOtherKinds) {
  (void)call("PrimSetSprt", {I(5), I(1), I(3), I(4)});
  (void)call("PrimSetXY", {I(5), N, I(20)});
  EXPECT_EQ(prim(5).x, 3);
  EXPECT_EQ(prim(5).y, 20);
  EXPECT_TRUE(prim(5).attr & prim_attr::kChanged);
  (void)call("PrimSetXY", {I(5), Variant::real(1.5f), I(30)});
  EXPECT_EQ(prim(5).y, 20);
  (void)call("PrimSetUV", {I(5), I(10)});
  EXPECT_EQ(errors, (std::vector<std::string>{"prim_set_xy: invalid x : Float(1.5)", "prim_set_uv: invalid v : Nil"}));
  EXPECT_FALSE(prim(5).attr & prim_attr::kOwnSource);
}

TEST_F(GraphSyscalls, RotationScaleAndDepth) {
  (void)call("PrimSetSprt", {I(5), I(1)});
  prim(5).factor_x = 1500;
  (void)call("PrimSetRS", {I(5), I(-900), N});
  EXPECT_EQ(prim(5).rotation, 2700);
  EXPECT_EQ(prim(5).factor_y, 1500);
  (void)call("PrimSetRS", {I(5), I(3600), I(50)});
  EXPECT_EQ(prim(5).rotation, 0);
  EXPECT_EQ(prim(5).factor_x, 100);
  (void)call("PrimSetRS2", {I(5), I(-1), I(20000), N});
  EXPECT_EQ(prim(5).rotation, 3599);
  EXPECT_EQ(prim(5).factor_x, 10000);
  EXPECT_EQ(prim(5).factor_y, 100);
  (void)call("PrimSetZ", {I(5), I(50)});
  EXPECT_EQ(prim(5).z, 100);
  EXPECT_TRUE(prim(5).attr & prim_attr::k3d);
  (void)call("PrimSetZ", {I(5)});
  EXPECT_FALSE(prim(5).attr & prim_attr::k3d);
}

TEST_F(GraphSyscalls, RetypingHandlers) {
  (void)call("PrimSetTile", {I(7), I(300), I(0), I(0), I(64), I(64)});
  EXPECT_EQ(prim(7).typ, PrimType::PrimTypeTile);
  EXPECT_EQ(prim(7).tile, 255);
  EXPECT_EQ(prim(7).w, 64);
  (void)call("PrimSetTile", {I(7), I(-1)});
  EXPECT_EQ(prim(7).tile, -1);
  prim(7).attr = 0;
  (void)call("PrimSetOP", {I(7), I(3), I(4)});  // a tile has no origin: untouched, silent
  EXPECT_EQ(prim(7).attr, 0u);
  (void)call("PrimSetSprt", {I(8), I(-2), I(1), I(2)});
  EXPECT_EQ(prim(8).texture_id, -2);
  EXPECT_EQ(prim(8).z, 1000);
  EXPECT_TRUE(errors.empty());
  (void)call("PrimSetSprt", {I(8), I(-3)});
  (void)call("PrimSetSprt", {I(8), I(4096)});
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(prim(8).texture_id, -2);
  (void)call("PrimSetText", {I(9), I(31), I(5), I(6)});
  EXPECT_EQ(prim(9).typ, PrimType::PrimTypeText);
  EXPECT_EQ(prim(9).text_index, 31);
}

TEST_F(GraphSyscalls, RootAndRanges) {
  (void)call("PrimSetBlend", {I(0), I(1)});
  EXPECT_TRUE(prim(0).blend);
  (void)call("PrimSetAlpha", {I(0), I(128)});
  (void)call("PrimSetAlpha", {I(-1), I(128)});
  EXPECT_EQ(errors, (std::vector<std::string>{"prim_set_alpha: invalid id : 0", "prim_set_alpha: invalid id : -1"}));
}

TEST_F(GraphSyscalls, TreeHandlers) {
  (void)call("PrimSetSprt", {I(5), I(1)});
  (void)call("PrimGroupIn", {I(5), I(0)});
  EXPECT_EQ(prim(5).parent, 0);
  EXPECT_EQ(prim(0).last_child, 5);
  (void)call("PrimGroupIn", {I(0), I(5)});  // the root cannot be a child
  EXPECT_EQ(prim(0).parent, -1);
  (void)call("PrimGroupIn", {I(6), I(5)});
  (void)call("PrimGroupIn", {I(5), I(6)});  // would loop: refused
  EXPECT_EQ(prim(5).parent, 0);
  (void)call("PrimGroupOut", {I(6)});
  EXPECT_EQ(prim(6).parent, -1);
  (void)call("PrimExitGroup", {I(5)});
  EXPECT_EQ(world.motion.prim_manager.custom_root, 5);
  EXPECT_TRUE(errors.empty());
}

TEST_F(GraphSyscalls, LoadingPictures) {
  // A missing file comes back as a failed Result, not a log line, while a Nil path succeeds. A bad
  // id or a non-string path is logged instead.
  auto missing = call("GraphLoad", {I(10), Variant::string("bg/none")});
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(call("GraphLoad", {I(10), N}).ok());
  (void)call("GraphLoad", {I(4096), N});
  (void)call("GraphLoad", {I(1), I(3)});
  EXPECT_EQ(errors, (std::vector<std::string>{"graph_load: invalid id : 4096", "graph_load: invalid path : Int(3)"}));
}

TEST_F(GraphSyscalls, ColourTable) {
  (void)call("ColorSet", {I(4), I(300), N, I(0), I(255)});
  const ColorItem& c = world.motion.color_manager.at(4);
  EXPECT_EQ(c.r, 44);
  EXPECT_EQ(c.b, 0);
  EXPECT_EQ(c.a, 255);
  (void)call("ColorSet", {I(256)});
  EXPECT_EQ(errors, std::vector<std::string>{"id must be in range 0..256"});
}

}  // namespace
}  // namespace zantho
