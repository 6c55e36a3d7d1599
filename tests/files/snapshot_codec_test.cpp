/*
 * Checks the snapshot codec's byte format and limits. Golden bytes fix the layout: little-endian
 * integers and floats, u64 length prefixes, one-byte bool and option markers, chars as UTF-8, u32
 * enum and variant indices, and struct fields in ZANTHO_SNAPSHOT_FIELDS order. Round trips cover
 * every kind and hand-written snapshot_encode/snapshot_decode overloads. Decoding refuses damaged,
 * oversized or deeply nested input, and encoding refuses text that is not valid Unicode. A chunk
 * is a payload followed by a u32 length and a four-byte tag.
 */
#include <gtest/gtest.h>

#include "files/snapshot_codec.hpp"
#include "support/file_test_util.hpp"

namespace zantho {
namespace {

using testing::from_hex;
namespace sc = snapshot_codec;

enum class Easing : uint8_t { None, Linear, Accelerate };
// This overload tells the codec that Easing has three values, so index 3 is refused on decode.
constexpr uint32_t snapshot_variant_count(Easing) { return 3; }

struct Inner {
  int16_t x = 0;
  std::optional<std::string> label;
  ZANTHO_SNAPSHOT_FIELDS(x, label)
  bool operator==(const Inner&) const = default;
};

struct Everything {
  uint16_t version = 1;
  uint8_t u8 = 0;
  int32_t i32 = 0;
  uint64_t u64 = 0;
  float f32 = 0;
  double f64 = 0;
  bool flag = false;
  char32_t ch = 0;
  std::string text;
  std::vector<uint8_t> blob;
  std::vector<uint32_t> words;
  std::vector<Inner> inners;
  std::map<uint8_t, uint8_t> flags;
  std::array<int8_t, 3> fixed{};
  std::pair<uint8_t, bool> pair{};
  Easing easing = Easing::None;
  std::variant<std::monostate, int32_t, std::string> value;
  ZANTHO_SNAPSHOT_FIELDS(version, u8, i32, u64, f32, f64, flag, ch, text, blob, words, inners, flags, fixed, pair,
                         easing, value)
  bool operator==(const Everything&) const = default;
};

// A type with its own stored form: a tagged value written by hand, as the
// script value type does.
struct Tagged {
  bool is_int = false;
  int32_t i = 0;
  std::string s;
};
void snapshot_encode(snapshot_codec::Encoder& e, const Tagged& t) {
  // The u32 tag comes first, 0 for an int and 1 for a string, and the value follows in its own
  // stored form.
  e.integer(uint32_t(t.is_int ? 0 : 1));
  if (t.is_int) snapshot_codec::encode_value(e, t.i);
  else snapshot_codec::encode_value(e, t.s);
}
bool snapshot_decode(snapshot_codec::Decoder& d, Tagged& t) {
  uint32_t tag = 0;
  if (!d.integer(tag)) return false;
  // Any tag above 1 fails with "bad tag", the message the container test expects after corrupting
  // a tag.
  if (tag > 1) return d.fail("bad tag");
  t.is_int = tag == 0;
  return t.is_int ? snapshot_codec::decode_value(d, t.i) : snapshot_codec::decode_value(d, t.s);
}

// Returns an empty vector when encoding fails, after recording the failure, so the golden
// comparison still runs.
template <class T>
std::vector<uint8_t> enc(const T& v) {
  auto r = sc::encode(v);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : std::vector<uint8_t>{};
}

TEST(SnapshotCodec, GoldenBytes) {
  // The u64 count 3 is followed by the bytes, with no terminator.
  EXPECT_EQ(enc(std::string("abc")), from_hex("03 00 00 00 00 00 00 00 61 62 63"));
  // char32_t is stored as its UTF-8 bytes, so its width varies with the character.
  EXPECT_EQ(enc(char32_t(0x3042)), from_hex("E3 81 82"));
  EXPECT_EQ(enc(std::optional<uint8_t>()), from_hex("00"));
  EXPECT_EQ(enc(std::optional<uint8_t>(7)), from_hex("01 07"));
  EXPECT_EQ(enc(true), from_hex("01"));
  EXPECT_EQ(enc(int16_t(-2)), from_hex("FE FF"));
  EXPECT_EQ(enc(1.0f), from_hex("00 00 80 3F"));
  EXPECT_EQ(enc(-2.0), from_hex("00 00 00 00 00 00 00 C0"));
  EXPECT_EQ(enc(std::vector<uint16_t>{1, 2}), from_hex("02 00 00 00 00 00 00 00 01 00 02 00"));
  EXPECT_EQ(enc(std::map<uint8_t, uint8_t>{{3, 0x80}}), from_hex("01 00 00 00 00 00 00 00 03 80"));
  EXPECT_EQ(enc(std::array<uint8_t, 2>{9, 8}), from_hex("09 08"));
  // Accelerate is stored as its index 2, in a u32.
  EXPECT_EQ(enc(Easing::Accelerate), from_hex("02 00 00 00"));
  // The variant is stored as a u32 alternative index of 1 followed by the int32 value.
  EXPECT_EQ(enc(std::variant<std::monostate, int32_t>(5)), from_hex("01 00 00 00 05 00 00 00"));
  // x as int16 FF FF, then the option marker 01, then the string with its u64 length.
  EXPECT_EQ(enc(Inner{-1, "A"}), from_hex("FF FF 01 01 00 00 00 00 00 00 00 41"));
  // EncodedRecord bytes are copied as they are, with no length prefix.
  EXPECT_EQ(enc(sc::EncodedRecord{{1, 2, 3}}), from_hex("01 02 03"));
}

TEST(SnapshotCodec, CustomFormsNestInsideContainers) {
  std::vector<Tagged> v = {{true, -1, ""}, {false, 0, "hi"}};
  auto bytes = enc(v);
  // Count 2, then tag 0 with int -1, then tag 1 with the length-prefixed "hi".
  EXPECT_EQ(bytes, from_hex("02 00 00 00 00 00 00 00  00 00 00 00 FF FF FF FF  01 00 00 00 02 00 00 00 00 00 00 00 68 69"));
  auto back = sc::decode<std::vector<Tagged>>(bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ((*back)[0].i, -1);
  EXPECT_EQ((*back)[1].s, "hi");
  // Byte 8 is the first element's tag; 2 is outside 0 to 1, so the custom decoder's error surfaces
  // through the vector.
  bytes[8] = 2;
  EXPECT_EQ(sc::decode<std::vector<Tagged>>(bytes).error().to_string(), "bad tag");
}

TEST(SnapshotCodec, RoundTripsEveryKindAndSizesExactly) {
  Everything e;
  e.u8 = 200;
  e.i32 = -123456;
  e.u64 = 0x0123456789ABCDEF;
  e.f32 = 1.5f;
  e.f64 = -0.25;
  e.flag = true;
  e.ch = U'\U0001F600';
  e.text = "\xE3\x81\x82 text";
  e.blob = {0, 1, 255};
  e.words = {1, 0xFFFFFFFF};
  e.inners = {{1, std::nullopt}, {-2, "x"}};
  e.flags = {{0, 1}, {255, 128}};
  e.fixed = {-1, 0, 1};
  e.pair = {7, true};
  e.easing = Easing::Linear;
  e.value = std::string("str");
  auto bytes = sc::encode(e);
  ASSERT_TRUE(bytes.ok());
  // Capacity equal to size shows that encode counts the size first and allocates once.
  EXPECT_EQ(bytes->capacity(), bytes->size());  // one allocation of the counted size
  auto back = sc::decode<Everything>(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, e);
}

TEST(SnapshotCodec, DecodingRefusesDamagedInput) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::function<Status(std::span<const uint8_t>)> decode;
  };
  // Turns a type into a function returning Status, so every case in the table shares one
  // signature.
  auto as = [](auto tag) {
    using T = decltype(tag);
    return [](std::span<const uint8_t> b) -> Status {
      auto r = sc::decode<T>(b);
      if (!r) return std::move(r).error();
      return ok_status();
    };
  };
  std::vector<Case> cases = {
      {"bool 02", from_hex("02"), as(bool{})},
      {"option marker 02", from_hex("02 07"), as(std::optional<uint8_t>{})},
      {"trailing byte", from_hex("01 00"), as(bool{})},
      {"short integer", from_hex("01 02 03"), as(uint32_t{})},
      {"string longer than the data", from_hex("05 00 00 00 00 00 00 00 61"), as(std::string{})},
      {"string not utf-8", from_hex("02 00 00 00 00 00 00 00 C0 80"), as(std::string{})},
      {"surrogate character", from_hex("ED A0 80"), as(char32_t{})},
      {"enum index out of range", from_hex("03 00 00 00"), as(Easing{})},
      {"variant index out of range", from_hex("02 00 00 00"), as(std::variant<std::monostate, int32_t>{})},
      {"huge element count", from_hex("FF FF FF FF FF FF FF FF 00"), as(std::vector<Inner>{})},
      {"huge word count", from_hex("00 00 00 40 00 00 00 00 00 00 00 00"), as(std::vector<uint32_t>{})},
      {"huge map", from_hex("FF FF FF FF 00 00 00 00 01 02"), as(std::map<uint8_t, uint8_t>{})},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.decode(c.bytes).ok()) << c.name;
  // Duplicate map keys: the later entry wins.
  auto m = sc::decode<std::map<uint8_t, uint8_t>>(from_hex("02 00 00 00 00 00 00 00 01 0A 01 0B"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->at(1), 0x0B);
}

// A recursive value, like a script table holding tables.
struct Node {
  std::vector<Node> children;
  ZANTHO_SNAPSHOT_FIELDS(children)
};

TEST(SnapshotCodec, NestingIsBounded) {
  // Each level: count 1, then the child.
  std::vector<uint8_t> deep;
  // Each level is an 8-byte count of 1 and a final count of 0 ends the chain; 100000 levels are
  // refused with a nesting error.
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {1, 0, 0, 0, 0, 0, 0, 0});
  deep.insert(deep.end(), {0, 0, 0, 0, 0, 0, 0, 0});
  auto r = sc::decode<Node>(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().to_string().find("nesting"), std::string::npos);
  // Moderate depth is fine.
  std::vector<uint8_t> ok;
  for (int i = 0; i < 20; ++i) ok.insert(ok.end(), {1, 0, 0, 0, 0, 0, 0, 0});
  ok.insert(ok.end(), {0, 0, 0, 0, 0, 0, 0, 0});
  // Twenty levels decode, so the limit lies somewhere between 20 and 100000.
  EXPECT_TRUE(sc::decode<Node>(ok).ok());
}

TEST(SnapshotCodec, EncodingRefusesWhatCouldNotBeReadBack) {
  // 0xFF is not UTF-8, 0xD800 is a surrogate and 0x110000 is past U+10FFFF, so none of them could
  // be decoded.
  EXPECT_FALSE(sc::encode(std::string("\xFF")).ok());
  EXPECT_FALSE(sc::encode(char32_t(0xD800)).ok());
  EXPECT_FALSE(sc::encode(char32_t(0x110000)).ok());
}

TEST(SnapshotChunk, FindChunk) {
  // Builds body + little-endian u32 length + tag, the 8-byte trailer that find_chunk reads from
  // the end.
  auto file = [](std::string_view body, uint32_t len, std::string_view tag) {
    std::vector<uint8_t> b(body.begin(), body.end());
    testing::put_le32(b, len);
    b.insert(b.end(), tag.begin(), tag.end());
    return b;
  };
  auto empty = file("", 0, "ZNTS");
  auto r = sc::find_chunk(empty, "ZNTS", sc::kChunkLimit);
  ASSERT_TRUE(r.ok() && r->has_value());
  // A length of 0 gives a chunk that is present but empty.
  EXPECT_TRUE((*r)->empty());

  auto body = file("bodyPAY", 3, "ZNTS");
  r = sc::find_chunk(body, "ZNTS", sc::kChunkLimit);
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_EQ(std::string((*r)->begin(), (*r)->end()), "PAY");
  // Another tag, or a 7-byte input shorter than the trailer, gives no chunk rather than an error.
  EXPECT_FALSE(sc::find_chunk(body, "ZNTG", sc::kChunkLimit)->has_value());
  EXPECT_FALSE(sc::find_chunk(testing::bytes_of("\0\0\0ZNTS"), "ZNTS", sc::kChunkLimit)->has_value());  // 7 bytes

  auto truncated = file(std::string(42, 'x'), 100, "ZNTS");
  ASSERT_EQ(truncated.size(), 50u);
  // need is the payload of 100 plus the 8 trailer bytes, which is 108, more than the 50 bytes in
  // the file.
  EXPECT_EQ(sc::find_chunk(truncated, "ZNTS", sc::kChunkLimit).error().to_string(),
            "chunk is truncated: file=50 need=108 payload_len=100");
  // 0x4000001 is one byte over kChunkLimit, and the limit error is reported even though the file
  // is also too short.
  EXPECT_EQ(sc::find_chunk(file("", 0x4000001, "ZNTS"), "ZNTS", sc::kChunkLimit).error().to_string(),
            "chunk length 67108865 exceeds max 67108864");
}

TEST(SnapshotChunk, AppendChunkLimit) {
  std::vector<uint8_t> out = {'b'};
  std::vector<uint8_t> payload(sc::kChunkLimit);
  ASSERT_TRUE(sc::append_chunk(out, payload, "ZNTS", sc::kChunkLimit).ok());
  // The output grows by the payload plus the 8-byte trailer.
  EXPECT_EQ(out.size(), 1 + sc::kChunkLimit + 8);
  EXPECT_EQ(std::string(out.end() - 4, out.end()), "ZNTS");
  payload.push_back(0);
  std::vector<uint8_t> out2 = {'b'};
  EXPECT_EQ(sc::append_chunk(out2, payload, "ZNTS", sc::kChunkLimit).error().to_string(),
            "payload too large: 67108865 bytes (max 67108864)");
  // A refused append leaves the output exactly as it was.
  EXPECT_EQ(out2, std::vector<uint8_t>{'b'});
}

TEST(SnapshotChunk, RecordContexts) {
  std::vector<uint8_t> body;
  ASSERT_TRUE(sc::append_record_chunk(body, Inner{5, "n"}, "ZNTS", "InnerV1").ok());
  auto back = sc::find_record_chunk<Inner>(body, "ZNTS", "InnerV1");
  ASSERT_TRUE(back.ok() && back->has_value());
  EXPECT_EQ(**back, (Inner{5, "n"}));

  // The chain lists the contexts outermost first: the record name, then serialize, then the
  // codec's own error.
  EXPECT_EQ(sc::append_record_chunk(body, std::string("\xFF"), "ZNTS", "BadV1").error().chain(),
            (std::vector<std::string>{"serialize BadV1", "serialize", "string is not valid utf-8"}));
  // One extra byte inside the payload.
  std::vector<uint8_t> extra = enc(Inner{5, "n"});
  extra.push_back(0);
  std::vector<uint8_t> file;
  ASSERT_TRUE(sc::append_chunk(file, extra, "ZNTS", sc::kChunkLimit).ok());
  // The record decode must use the whole payload, so one extra byte fails and carries the
  // deserialize contexts.
  auto err = sc::find_record_chunk<Inner>(file, "ZNTS", "InnerV1");
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().chain()[0], "deserialize InnerV1");
  EXPECT_EQ(err.error().chain()[1], "deserialize");
}

}  // namespace
}  // namespace zantho
