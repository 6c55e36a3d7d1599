#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/fresh_pages.hpp"

namespace zantho::codec {
namespace {

// Growing with the pages faulted in up front reads exactly as a plain resize:
// the old bytes kept, the new ones the fill, at sizes below and above the
// point where the system call is made and from buffers that are not empty.
TEST(FreshPages, ResizeReadsAsAPlainResize) {
  struct Case {
    size_t from, to;
    uint8_t fill;
  };
  const Case cases[] = {{0, 100, 0}, {0, 5 << 20, 0}, {3, (1 << 20) + 5, 128}, {70000, 300000, 7}, {300000, 20, 9}};
  for (const Case& c : cases) {
    std::vector<uint8_t> ours(c.from), plain(c.from);
    for (size_t i = 0; i < c.from; ++i) ours[i] = plain[i] = uint8_t(i * 7 + 1);
    resize_prefaulted(ours, c.to, c.fill);
    plain.resize(c.to, c.fill);
    EXPECT_EQ(ours, plain) << c.from << " to " << c.to;
  }
}

}  // namespace
}  // namespace zantho::codec
