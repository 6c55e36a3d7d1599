// The picture pool: reuse only of pictures nobody holds, each handed out as new.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "mpeg/video/frame_pool.hpp"

namespace zantho::mpeg2 {
namespace {

bool looks_new(const Frame& f) {
  return std::all_of(f.y.begin(), f.y.end(), [](uint8_t v) { return v == 0; }) &&
         std::all_of(f.cb.begin(), f.cb.end(), [](uint8_t v) { return v == 128; }) &&
         std::all_of(f.cr.begin(), f.cr.end(), [](uint8_t v) { return v == 128; }) && !f.pts &&
         f.display_width == f.width && f.display_height == f.height;
}

void scribble(Frame& f) {
  std::fill(f.y.begin(), f.y.end(), 7);
  std::fill(f.cb.begin(), f.cb.end(), 9);
  f.pts = 1234;
  f.display_width = 1;
}

TEST(FramePool, ReleasedPictureIsReusedAsNew) {
  auto pool = std::make_shared<FramePool>();
  auto a = pool->acquire(32, 16, 0);
  const uint8_t* storage = a->y.data();
  scribble(*a);
  a.reset();
  EXPECT_EQ(pool->spare_count(), 1u);
  auto b = pool->acquire(32, 16, 0);
  EXPECT_EQ(b->y.data(), storage);
  EXPECT_TRUE(looks_new(*b));
  EXPECT_EQ(pool->spare_count(), 0u);
}

TEST(FramePool, UnclearedReuseKeepsTheSamplesButNotTheFields) {
  auto pool = std::make_shared<FramePool>();
  auto a = pool->acquire(32, 16, 0);
  scribble(*a);
  a.reset();
  auto b = pool->acquire(32, 16, 0, false);
  EXPECT_EQ(b->y[0], 7);  // for a writer that sets every sample itself
  EXPECT_EQ(b->cb[0], 9);
  EXPECT_FALSE(b->pts);
  EXPECT_EQ(b->display_width, 32u);
  EXPECT_EQ(b->y.size(), 32u * 16u);
  b.reset();
  EXPECT_TRUE(looks_new(*pool->acquire(32, 16, 0)));
}

TEST(FramePool, HeldPictureIsNeverHandedOut) {
  auto pool = std::make_shared<FramePool>();
  auto a = pool->acquire(16, 16, 0);
  std::shared_ptr<const Frame> holder = a;  // as a caller keeps a finished picture
  scribble(*a);
  a.reset();
  auto b = pool->acquire(16, 16, 0);
  EXPECT_NE(b.get(), holder.get());
  EXPECT_EQ(holder->y[0], 7);
  EXPECT_EQ(*holder->pts, 1234);
}

TEST(FramePool, OtherSizeOrFormatGetsItsOwnPicture) {
  auto pool = std::make_shared<FramePool>();
  pool->acquire(16, 16, 0).reset();
  auto b = pool->acquire(32, 32, 1);  // the 16x16 spare is of no use and is dropped
  EXPECT_EQ(b->width, 32u);
  EXPECT_EQ(b->cb.size(), 16u * 32u);
  EXPECT_TRUE(looks_new(*b));
  EXPECT_EQ(pool->spare_count(), 0u);
}

TEST(FramePool, SparesAreBoundedAndPicturesOutliveThePool) {
  auto pool = std::make_shared<FramePool>();
  std::vector<std::shared_ptr<Frame>> many;
  for (size_t i = 0; i < FramePool::kMaxSpare + 3; ++i) many.push_back(pool->acquire(16, 16, 0));
  auto survivor = many.back();
  many.clear();
  EXPECT_EQ(pool->spare_count(), FramePool::kMaxSpare);
  pool.reset();
  // Freed normally once the pool is gone (the sanitizers would see a leak or a use after free).
  survivor->y[0] = 1;
  survivor.reset();
}

// The movie thread decodes while the player drops the pictures it has shown.
TEST(FramePool, PicturesDroppedOnAnotherThreadReturn) {
  auto pool = std::make_shared<FramePool>();
  std::mutex m;
  std::vector<std::shared_ptr<const Frame>> shown;
  std::thread player([&] {
    for (int i = 0; i < 2000; ++i) {
      std::lock_guard lock(m);
      for (const auto& f : shown) EXPECT_EQ(f->y[0], f->y[1]);
      shown.clear();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    auto f = pool->acquire(16, 16, 0);
    EXPECT_TRUE(looks_new(*f));
    std::fill(f->y.begin(), f->y.end(), uint8_t(i));
    std::lock_guard lock(m);
    shown.push_back(std::move(f));
  }
  player.join();
}

}  // namespace
}  // namespace zantho::mpeg2
