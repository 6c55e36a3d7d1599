// The audio entry type: stream choice by format tag, the worded errors, the
// one flush at the end, and damaged objects that cost only themselves.
#include <gtest/gtest.h>

#include "asf/audio_decoder.hpp"
#include "asf/byte_source.hpp"
#include "asf_writer.hpp"

namespace zantho::asf::test {
namespace {

// Every packet in these files is 5000 bytes; one 4459-byte object plus its 28 header bytes (10
// packet, 1 payload count, 15 payload and 2 length) leaves 513 bytes of padding.
constexpr uint32_t kPacket = 5000;

// The extradata given to each 0x0162 stream here; the first test shows that open accepts it with
// that tag.
std::vector<uint8_t> pro_extradata() {
  return {0x10, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0, 0x42, 0xC0};
}

// A file of the given audio streams whose packets each carry one 4459-byte
// object of stream 1, filled with `fill`, at 1200 ms (after a 3000 ms preroll).
std::vector<uint8_t> file_with(const std::vector<AudioDesc>& streams, size_t objects, uint8_t fill) {
  std::vector<std::vector<uint8_t>> children;
  // Minimum and maximum packet size both equal kPacket, so the declared size matches every packet
  // written below.
  FileProps props;
  props.packets = objects;
  props.preroll = 3000;
  props.min_packet = kPacket;
  props.max_packet = kPacket;
  children.push_back(file_properties(props));
  for (const auto& s : streams) children.push_back(audio_stream(s));
  std::vector<std::vector<uint8_t>> packets;
  // Each object goes into its own packet as the only payload, always on stream 1; streams with
  // other numbers get no data.
  for (size_t i = 0; i < objects; ++i) {
    Payload p;
    p.stream = 1;
    p.key = true;
    p.object_number = uint32_t(i);
    p.object_size = 4459;
    // A send time of 4200 ms, less the 3000 ms preroll, gives the 1200 ms pts the tests expect.
    p.time = 4200;
    // 4459 is also the block_align that audio_stream writes, so each object is exactly one block.
    p.data.assign(4459, fill);
    packets.push_back(packet({p}, kPacket));
  }
  return asf_file(children, packets);
}

// The decoder takes ownership of the MemorySource, and through it the bytes.
Expected<AsfWmaDecoder> open_bytes(std::vector<uint8_t> bytes) {
  return AsfWmaDecoder::open(std::make_unique<MemorySource>(std::move(bytes)));
}

// Other AudioDesc fields keep their defaults: no spreading and no error-correction data.
AudioDesc stream(uint8_t number, uint16_t tag, std::vector<uint8_t> extradata) {
  AudioDesc a;
  a.number = number;
  a.tag = tag;
  a.extradata = std::move(extradata);
  return a;
}

// Both tags are supported, so choosing 0x0162 shows that the first matching stream wins; 2
// channels and 44100 Hz are the fixed values audio_stream writes.
TEST(AsfWmaDecoder, ChoosesTheFirstWmaStreamByTag) {
  auto d = open_bytes(file_with({stream(1, 0x0162, pro_extradata()), stream(2, 0x0161, {0, 0, 0, 0, 1, 0})}, 1, 0));
  ASSERT_TRUE(d) << d.error().to_string();
  EXPECT_EQ(d->format_tag(), 0x0162);
  EXPECT_EQ(d->channels(), 2);
  EXPECT_EQ(d->sample_rate(), 44100u);
}

// Every refused tag is named in stream order as four lowercase hex digits, after the list of
// accepted tags.
TEST(AsfWmaDecoder, OtherTagsAreUnsupportedAndNamed) {
  auto d = open_bytes(file_with({stream(1, 0x000A, {}), stream(2, 0x0163, {})}, 1, 0));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, DecoderError::Kind::Unsupported);
  EXPECT_EQ(d.error().message,
            "No supported WMA (0x0160/0x0161/0x0162) audio stream found (format tag 0x000a, 0x0163)");
}

TEST(AsfWmaDecoder, DamagedObjectsAreSkippedWithAWordedWarning) {
  // Zero bytes with the bit reservoir on: each superframe counts -1 frames.
  auto d = open_bytes(file_with({stream(1, 0x0161, {0, 0, 0, 0, 0x03, 0})}, 3, 0));
  ASSERT_TRUE(d) << d.error().to_string();
  auto b = d->next_frame();
  ASSERT_TRUE(b) << b.error().to_string();
  // Nothing decodes; the end of the file still gives the one flush.
  ASSERT_TRUE(b.value());
  EXPECT_EQ(b.value()->samples.size(), 2048u * 2);
  EXPECT_EQ(b.value()->pts, 1200u);
  const auto warnings = d->take_warnings();
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].kind, DecoderError::Kind::InvalidData);
  // 35664 bits is 8 bits less than the 4459 × 8 = 35672 bits in the object.
  EXPECT_EQ(warnings[0].message,
            "WMA tag=0x0161 block_align=4459 media_object_len=4459 pts_ms=1200: nb_frames is -1 bits left 35664");
  // After the flush the stream is over: each later call succeeds with an empty result and no
  // error.
  auto end = d->next_frame();
  ASSERT_TRUE(end);
  EXPECT_FALSE(end.value());
  auto still = d->next_frame();
  ASSERT_TRUE(still);
  EXPECT_FALSE(still.value());
}

// With kMaxFailuresInRow + 2 damaged objects in a row, the failure that reaches the limit comes
// back as the error, and only the failures before it are kept as warnings.
TEST(AsfWmaDecoder, ALongRunOfDamageEndsTheStream) {
  auto d = open_bytes(file_with({stream(1, 0x0161, {0, 0, 0, 0, 0x03, 0})}, AsfWmaDecoder::kMaxFailuresInRow + 2, 0));
  ASSERT_TRUE(d);
  auto b = d->next_frame();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().kind, DecoderError::Kind::InvalidData);
  EXPECT_EQ(d->take_warnings().size(), AsfWmaDecoder::kMaxFailuresInRow - 1);
}

// These cases call AudioCodecDecoder::create directly, without any ASF container, and each one
// breaks a single parameter.
TEST(AsfWmaDecoder, StreamParametersRefusedAtOpen) {
  struct Case {
    uint16_t tag;
    std::vector<uint8_t> extradata;
    uint16_t channels;
    uint32_t rate;
    uint16_t block_align;
    const char* text;
  };
  const Case cases[] = {
      {0x0161, {0, 0, 0, 0, 1, 0}, 2, 0, 4459, "WMA sample rate is 0"},
      {0x0162, pro_extradata(), 9, 44100, 4459, "WMA channel count 9 (1 to 8 supported)"},
      {0x0161, {0, 0, 0, 0, 1, 0}, 2, 44100, 0, "WMA block_align is 0"},
      {0x0161, {0, 0, 0, 0, 1, 0}, 2, 44100, 40000, "WMA block_align 40000 exceeds 32768 bytes"},
  };
  for (const auto& c : cases) {
    AudioStreamInfo s;
    s.format_tag = c.tag;
    s.extradata = c.extradata;
    s.channels = c.channels;
    s.sample_rate = c.rate;
    s.block_align = c.block_align;
    // A valid bit rate, so the only fault in each case is the field under test.
    s.bit_rate = 128000;
    auto d = AudioCodecDecoder::create(s);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().message, c.text);
  }
}

}  // namespace
}  // namespace zantho::asf::test
