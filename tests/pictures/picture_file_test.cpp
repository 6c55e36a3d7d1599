/*
 * Tests the HZC1/NVSG picture reader against a file written byte by byte and against files from
 * the test encoder. The encoder's options bend each header field, truncate or corrupt the zlib
 * stream, or pad the data. The cases cover the order of header errors, damaged sizes that must
 * fail, entry counts, and per-type conversion to RGBA or luma-alpha. They also cover the side
 * limit checked before unpacking, trailing unpacked data, and the colour tone.
 */
#include "pictures/picture_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "picture_encoder.hpp"

namespace zantho {
namespace {

using picture::EncodeOptions;
// Every type, in the numbering 0 to 4 used by the encoder's texture_type, so a parse with kAll
// rejects no file for its type alone.
constexpr std::initializer_list<TextureType> kAll = {TextureType::Single24Bit, TextureType::Single32Bit,
                                                     TextureType::Multi32Bit, TextureType::Single8Bit,
                                                     TextureType::Single1Bit};

// A 2x1 24-bit picture written byte by byte, its zlib stream a stored block.
const std::vector<uint8_t> kHandMade = {
    'h', 'z', 'c', '1', 0x06, 0, 0, 0, 0x20, 0, 0, 0,                         // magic, unpacked 6, header 32
    'N', 'V', 'S', 'G', 0, 0, 0, 0, 0x02, 0, 0x01, 0,                          // word1, type 0, 2x1
    0x05, 0, 0x07, 0, 0x01, 0, 0x00, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // offset 5,7 uv 1,0 one entry
    0x78, 0x01, 0x01, 0x06, 0x00, 0xF9, 0xFF,                                  // zlib header, stored block of 6
    0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C,                                        // B G R, B G R
    0x02, 0x36, 0x00, 0xD3,                                                    // adler-32
};

TEST(PictureReader, ReadsHandMadeFile) {
  auto tex = NvsgTexture::parse(kHandMade, {TextureType::Single24Bit});
  ASSERT_TRUE(tex.ok()) << tex.error().to_string();
  EXPECT_EQ(tex->width, 2);
  EXPECT_EQ(tex->height, 1);
  EXPECT_EQ(tex->offset_x, 5);
  EXPECT_EQ(tex->offset_y, 7);
  EXPECT_EQ(tex->u, 1);
  EXPECT_EQ(tex->entry_count, 1u);
  auto img = tex->get_texture(0);
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(img->format, PixelFormat::Rgba8);
  // 24-bit data is stored B, G, R; the reader swaps it to R, G, B and adds alpha 255, so 0x0A 0x14
  // 0x1E becomes 30, 20, 10, 255.
  EXPECT_EQ(img->pixels, (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
}

TEST(PictureReader, EncoderMatchesHandMadeHeader) {
  EncodeOptions o;
  o.texture_type = 0;
  o.width = 2;
  o.height = 1;
  o.offset_x = 5;
  o.offset_y = 7;
  o.u = 1;
  // Level 0 writes a stored block, so the output must equal kHandMade byte for byte, checksum
  // included.
  o.level = 0;
  const std::vector<uint8_t> raw = {0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C};
  EXPECT_EQ(picture::encode(o, raw), kHandMade);
}

std::vector<uint8_t> file_with(EncodeOptions o, const std::vector<uint8_t>& raw) { return picture::encode(o, raw); }

TEST(PictureReader, HeaderErrorsInOrder) {
  EncodeOptions base;
  base.width = 2;
  base.height = 2;
  const std::vector<uint8_t> raw(16, 7);
  auto good = file_with(base, raw);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  std::vector<Case> cases;
  // Three bytes that start like the magic are still reported as a bad header, not as a short
  // buffer.
  cases.push_back({"three bytes", {'h', 'z', 'c'}, "Invalid HZC1 header"});
  // 12 bytes for the HZC1 header and 44 through the NVSG header are the minimum lengths; 11 and 43
  // each fall one byte short.
  cases.push_back({"eleven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11),
                   "buffer too small for HZC1 header"});
  cases.push_back({"43 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 43),
                   "buffer too small for NVSG header"});
  {
    auto b = good;
    b[0] = 'H';
    cases.push_back({"bad magic", b, "Invalid HZC1 header"});
  }
  {
    // The type is checked before the NVSG magic.
    auto b = good;
    // Byte 18 is the type: after the 12 HZC1 bytes come the 4-byte NVSG magic and the 2-byte
    // word1.
    b[18] = 7;
    b[12] = 'X';
    cases.push_back({"type 7", b, "Invalid texture type: 7"});
  }
  {
    auto o = base;
    o.nvsg_magic = "NVSx";
    // The bad magic is printed as decimal bytes.
    cases.push_back({"nvsg magic", file_with(o, raw), "Invalid NVSG header: [78, 86, 83, 120]"});
  }
  {
    auto o = base;
    // Multi32Bit is a valid type but not one of the two this parse allows.
    o.texture_type = 2;
    cases.push_back({"unexpected type", file_with(o, raw), "Unexpected texture type: Multi32Bit"});
  }
  {
    auto o = base;
    // A stream cut short cannot fill the declared unpacked size.
    o.truncate_stream = 6;
    cases.push_back({"truncated stream", file_with(o, raw), "failed to fill whole buffer"});
  }
  for (const auto& c : cases) {
    auto r = NvsgTexture::parse(c.bytes, {TextureType::Single24Bit, TextureType::Single32Bit});
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

TEST(PictureReader, DamagedSizesAndStreamsAreErrorsNotAllocations) {
  EncodeOptions o;
  o.width = 4;
  o.height = 4;
  const std::vector<uint8_t> raw(64, 9);
  struct Case {
    const char* name;
    EncodeOptions opts;
  };
  std::vector<Case> cases;
  {
    auto c = o;
    c.header_size = 1000;  // points past the end
    cases.push_back({"header size", c});
  }
  {
    auto c = o;
    c.unpacked_size = 0xFFFFFFF0u;  // far beyond 4x4x4, and more than the tiny stream can hold
    cases.push_back({"unpacked beyond geometry", c});
  }
  {
    auto c = o;
    c.width = 65535;
    c.height = 65535;
    // 65535 * 65535 * 4 is about 17.2e9, far above 0xF0000000 (about 4.03e9), so the geometry
    // alone allows this size.
    c.unpacked_size = 0xF0000000u;  // geometry allows it, the tiny stream cannot
    cases.push_back({"unpacked beyond stream", c});
  }
  {
    auto c = o;
    c.corrupt_stream = true;
    cases.push_back({"corrupt stream", c});
  }
  for (const auto& c : cases) {
    auto r = NvsgTexture::parse(picture::encode(c.opts, raw), kAll);
    EXPECT_FALSE(r.ok()) << c.name;
  }
}

TEST(PictureReader, EntriesAndConversions) {
  {
    // Entry count 0 reads as one entry.
    EncodeOptions o;
    o.width = 1;
    o.height = 1;
    o.entry_count = 0;
    auto r = NvsgTexture::parse(picture::encode(o, std::vector<uint8_t>{1, 2, 3, 4}), kAll);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->entry_count, 1u);
    EXPECT_EQ(r->entries.size(), 1u);
    // 32-bit pixels are stored B, G, R, A and come out R, G, B, A.
    EXPECT_EQ(r->get_texture(0)->pixels, (std::vector<uint8_t>{3, 2, 1, 4}));
  }
  {
    // 2.5 entries of a multi-entry picture keep two; index 2 is refused.
    EncodeOptions o;
    o.texture_type = 2;
    o.width = 2;
    o.height = 1;
    o.entry_count = 3;
    // Each 2x1 entry takes 2 * 1 * 4 = 8 bytes, so 20 bytes hold entries at 0..7 and 8..15 plus
    // four spare bytes.
    std::vector<uint8_t> raw(20);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i);
    auto r = NvsgTexture::parse(picture::encode(o, raw), kAll);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->entries.size(), 2u);
    // Entry 1 is bytes 8..15, swapped within each pixel: 8, 9, 10, 11 becomes 10, 9, 8, 11.
    EXPECT_EQ(r->get_texture(1)->pixels, (std::vector<uint8_t>{10, 9, 8, 11, 14, 13, 12, 15}));
    auto bad = r->get_texture(2);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "Invalid index: 2");
  }
  {
    // 1-bit glyph: 1 becomes 255, other values stay.
    EncodeOptions o;
    o.texture_type = 4;
    o.width = 3;
    o.height = 1;
    auto r = NvsgTexture::parse(picture::encode(o, std::vector<uint8_t>{0, 1, 2}), kAll);
    ASSERT_TRUE(r.ok());
    auto img = r->get_texture(0);
    EXPECT_EQ(img->format, PixelFormat::LumaAlpha8);
    // Luma is 255 for every pixel, and the stored value becomes alpha.
    EXPECT_EQ(img->pixels, (std::vector<uint8_t>{255, 0, 255, 255, 255, 2}));
  }
  {
    // Header bytes beyond the fixed fields are skipped.
    EncodeOptions o;
    o.texture_type = 3;
    o.width = 2;
    o.height = 1;
    o.header_padding = 13;
    auto r = NvsgTexture::parse(picture::encode(o, std::vector<uint8_t>{0x80, 0x00}), kAll);
    ASSERT_TRUE(r.ok());
    // An 8-bit mask value also becomes alpha under luma 255: 0x80 gives 255, 0x80.
    EXPECT_EQ(r->get_texture(0)->pixels, (std::vector<uint8_t>{255, 0x80, 255, 0}));
  }
}

// A picture wider or taller than the given side is refused from its header,
// before its stream is unpacked (here a damaged one); 0 sets no limit.
TEST(PictureReader, SideLimit) {
  struct Case {
    uint16_t width, height;
    uint32_t max_side;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {64, 64, 64, ""},
      {65, 64, 64, "picture 65x64 is larger than the renderer's limit of 64x64"},
      {1, 65, 64, "picture 1x65 is larger than the renderer's limit of 64x64"},
      {65535, 1, 16384, "picture 65535x1 is larger than the renderer's limit of 16384x16384"},
      {65535, 1, 0, ""},
  };
  for (const Case& c : cases) {
    EncodeOptions o;
    o.width = c.width;
    o.height = c.height;
    // Exactly enough bytes at four a pixel.
    const std::vector<uint8_t> raw(size_t(c.width) * c.height * 4, 3);
    // The same geometry is parsed with a sound stream and with a corrupt one. Over the limit, both
    // must fail with the size message, which shows the check runs before inflating; within it,
    // only the corrupt one fails, from deflate.
    auto good = NvsgTexture::parse(picture::encode(o, raw), kAll, c.max_side);
    o.corrupt_stream = true;
    auto damaged = NvsgTexture::parse(picture::encode(o, raw), kAll, c.max_side);
    // An empty message marks a size that is accepted.
    if (*c.error == 0) {
      EXPECT_TRUE(good.ok()) << c.width << "x" << c.height << ": " << good.error().to_string();
      ASSERT_FALSE(damaged.ok());
      EXPECT_NE(damaged.error().message().find("deflate"), std::string::npos) << damaged.error().message();
    } else {
      ASSERT_FALSE(good.ok()) << c.width << "x" << c.height;
      EXPECT_EQ(good.error().message(), c.error);
      ASSERT_FALSE(damaged.ok());
      EXPECT_EQ(damaged.error().message(), c.error);
    }
  }
}

// A file whose unpacked data runs past what its entries use (the encoder
// writes the declared size as the data's length): the entries read as without
// the extra bytes, which are ignored.
TEST(PictureReader, DataPastTheEntriesIsIgnored) {
  struct Case {
    const char* name;
    uint16_t type, width, height;
    uint32_t entries;
    size_t trailing;  // bytes after the entries' data
    std::optional<uint32_t> declared;  // the header's unpacked size, when not the data's length
  };
  const Case cases[] = {
      {"24-bit, a few bytes", 0, 3, 2, 1, 5, {}},
      {"32-bit, a whole extra entry", 1, 3, 2, 1, 24, {}},
      {"several 32-bit, half an entry more", 2, 2, 1, 3, 4, {}},
      {"8-bit mask, one byte", 3, 4, 1, 1, 1, {}},
      {"1-bit glyph, many bytes", 4, 4, 2, 1, 1000, {}},
      {"declared past the stream's end", 1, 3, 2, 1, 0, 24 + 100},
  };
  for (const Case& c : cases) {
    EncodeOptions o;
    o.texture_type = c.type;
    o.width = c.width;
    o.height = c.height;
    o.entry_count = c.entries;
    // need is the exact data for all entries. The pattern puts 1 at every index divisible by 3,
    // the value the 1-bit conversion maps to 255.
    const size_t need = size_t(c.width) * c.height * picture::bytes_per_pixel(c.type) * c.entries;
    std::vector<uint8_t> raw(need);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 % 3 == 0 ? 1 : i * 13 + 5);
    auto exact = NvsgTexture::parse(picture::encode(o, raw), kAll);
    ASSERT_TRUE(exact.ok()) << c.name << ": " << exact.error().to_string();

    std::vector<uint8_t> longer = raw;
    for (size_t i = 0; i < c.trailing; ++i) longer.push_back(static_cast<uint8_t>(0xA0 + i));
    // When set, declared makes the header claim more than the stream holds: 24 data bytes for a
    // 3x2 picture at 4 bytes a pixel, plus 100.
    o.unpacked_size = c.declared;
    auto r = NvsgTexture::parse(picture::encode(o, longer), kAll);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().to_string();
    // The extra bytes must neither add an entry nor change one.
    ASSERT_EQ(r->entries.size(), exact->entries.size()) << c.name;
    EXPECT_EQ(r->entries.size(), c.entries) << c.name;
    for (uint32_t i = 0; i < c.entries; ++i)
      EXPECT_EQ(r->get_texture(i)->pixels, exact->get_texture(i)->pixels) << c.name << " entry " << i;
  }
}

TEST(PictureReader, ColorTone) {
  struct Case {
    uint8_t c, a;
    int32_t percent;
    uint8_t want;
  };
  // Up to 100 percent a channel scales by percent / 100; above that it gains (percent - 100) *
  // alpha / 255. Negative percents count as 0, and the result never exceeds alpha.
  for (const Case& t : {Case{200, 100, 50, 100},  // darker, then capped at alpha
                        Case{200, 100, 100, 100},  // unchanged channel, still capped at alpha
                        Case{10, 255, 200, 110},   // brighter by (p - 100) * a / 255
                        Case{10, 128, 150, 35},    // 10 + 50 * 128 / 255
                        Case{10, 255, -5, 0},      // clamped to 0 %
                        Case{250, 255, 900, 255}}) {
    EXPECT_EQ(tone_channel(t.c, t.a, t.percent), t.want) << int(t.c) << " " << t.percent;
  }

  EncodeOptions o;
  o.width = 1;
  o.height = 1;
  auto r = NvsgTexture::parse(picture::encode(o, std::vector<uint8_t>{200, 200, 200, 100}), kAll);
  ASSERT_TRUE(r.ok());
  // Red, byte 2 of the stored B, G, R, A pixel, halves to 100; the other two stay at 100 percent
  // and are capped at the alpha of 100.
  ASSERT_TRUE(r->texture_color_tone_32(0, 50, 100, 100).ok());
  EXPECT_EQ(r->get_texture(0)->pixels, (std::vector<uint8_t>{100, 100, 100, 100}));
  EXPECT_EQ(r->texture_color_tone_32(1, 50, 100, 100).error().message(), "Invalid index: 1");

  o.texture_type = 0;
  auto t24 = NvsgTexture::parse(picture::encode(o, std::vector<uint8_t>{1, 2, 3}), kAll);
  // Only 32-bit entries take a tone; a 24-bit picture is refused by its type.
  EXPECT_EQ(t24->texture_color_tone_32(0, 50, 50, 50).error().message(), "Invalid texture type: Single24Bit");
}

}  // namespace
}  // namespace zantho
