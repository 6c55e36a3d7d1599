// Pictures given back to the video decoder carry the pictures after them: a
// caller that returns each one decodes without fresh picture memory.
#include <gtest/gtest.h>

#include "asf/asf_wmv2_decoder.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zantho::asf;

TEST(AsfPictureStorage, GivenBackPicturesCarryTheNextOnes) {
  struct Case {
    fs::path file;
    size_t pictures;
  };
  std::vector<Case> cases = {{test::clips() / "wmv2_175x97_q6_g5.wmv", 12},
                             {test::clips() / "wmv1_33x17_q8_g4.wmv", 0}};
  // VC-1 holds an anchor back for display order, so storage comes back one picture later.
  if (fs::exists(test::shared_vectors() / "wmv3-main/ball.wmv"))
    cases.push_back({test::shared_vectors() / "wmv3-main/ball.wmv", 28});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    auto src = FileSource::open(c.file.string());
    ASSERT_TRUE(src.ok());
    auto dec = AsfWmv2Decoder::open(std::move(src.value()));
    ASSERT_TRUE(dec.ok()) << dec.error().to_string();
    size_t pictures = 0, fresh = 0;
    for (;;) {
      auto r = dec->next_frame();
      ASSERT_TRUE(r.ok()) << r.error().to_string();
      if (!r.value()) break;
      DecodedPicture& p = *r.value();
      ASSERT_EQ(p.frame.y.size(), size_t(p.frame.width) * p.frame.height);
      // Storage given back is marked by its larger capacity, which a picture
      // written into it keeps.
      const size_t size = p.frame.y.size();
      if (p.frame.y.capacity() < 2 * size) ++fresh;
      p.frame.y.reserve(2 * size);
      dec->recycle(std::move(p));
      ++pictures;
    }
    if (c.pictures) {
      EXPECT_EQ(pictures, c.pictures);
    }
    EXPECT_GT(pictures, 3u);
    // The first picture, and for VC-1 the anchor held back with it, take fresh storage.
    EXPECT_LE(fresh, 2u);
  }
}

}  // namespace
