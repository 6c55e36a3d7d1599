// ASF header objects.
#include <gtest/gtest.h>

#include "asf_writer.hpp"
#include "asf/asf_file.hpp"
#include "asf/asf_wmv2_decoder.hpp"

namespace zantho::asf {
namespace {

using namespace test;

// Opens an ASF file whose bytes are all held in memory, returning the opened file or its error.
Expected<AsfFile> open_bytes(std::vector<uint8_t> bytes) {
  MemorySource src(std::move(bytes));
  return AsfFile::open(src);
}

// File properties for a one-packet file with a fixed packet size: min and max are equal, and the
// default 256 stays under the size cap.
FileProps props(uint32_t packet = 256) {
  FileProps p;
  p.packets = 1;
  p.max_packet = packet;
  p.min_packet = packet;
  return p;
}

TEST(AsfHeader, RefusesWhatIsNotAnAsfHeader) {
  // A valid object of another kind first.
  auto other = object(Guid::Data, std::vector<uint8_t>(26, 0));
  // Its size is valid, so the refusal comes from the first GUID alone.
  auto r = open_bytes(other);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Not an ASF file");

  // A size below 24 fails before the GUID is looked at.
  Bytes tiny;
  // Size 23 is one short of the 16-byte GUID plus the 8-byte size field that every object header
  // holds.
  put_guid(tiny, Guid::Other).u64(23);
  r = open_bytes(tiny.v);
  EXPECT_EQ(r.error().message, "ASF object size < 24");

  // No children: the Data Object follows; no File Properties -> packet size 0.
  r = open_bytes(asf_file({}, {}));
  EXPECT_EQ(r.error().message, "ASF max packet size is 0");

  // Truncated file: an I/O error.
  auto whole = asf_file({file_properties(props())}, {});
  // Fifty bytes cut the header object short of its declared size, so the source runs out before
  // the contents can be judged.
  whole.resize(50);
  r = open_bytes(whole);
  EXPECT_EQ(r.error().kind, DecoderError::Kind::Io);
}

TEST(AsfHeader, ChildSizesAreChecked) {
  auto fp = file_properties(props());
  // A child claiming more bytes than its header holds.
  fp[16] = 0xFF;
  fp[17] = 0xFF;
  auto r = open_bytes(asf_file({fp}, {}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, DecoderError::Kind::InvalidData);
  // A 2^64-1 sized child must not wrap the walk position.
  for (int i = 16; i < 24; ++i) fp[size_t(i)] = 0xFF;
  r = open_bytes(asf_file({fp}, {}));
  EXPECT_EQ(r.error().kind, DecoderError::Kind::InvalidData);
  // A packet size beyond the cap is refused before any packet buffer exists.
  r = open_bytes(asf_file({file_properties(props(0x7FFFFFFF))}, {}));
  EXPECT_EQ(r.error().message, "ASF max packet size too large");
}

TEST(AsfHeader, StreamsDurationAndSpread) {
  FileProps p = props();
  // Play duration is in 100 ns units, so 30,000,000 is 3000 ms; preroll is already in
  // milliseconds.
  p.play_duration = 30'000'000;
  p.preroll = 5000;
  AudioDesc a10;
  a10.number = 3;
  a10.extradata = std::vector<uint8_t>(10, 7);
  AudioDesc spread_ok;
  spread_ok.number = 4;
  spread_ok.spread = true;
  spread_ok.span = 8;
  // 7680 / 256 = 30 chunks per packet, an even split, so this stream keeps its span of 8.
  spread_ok.packet_len = 7680;
  spread_ok.chunk_len = 256;
  AudioDesc spread_quotient = spread_ok;
  spread_quotient.number = 5;
  // A chunk as long as the packet leaves one chunk per packet; the span then reads as 0 while the
  // chunk length is still kept.
  spread_quotient.chunk_len = 7680;
  AudioDesc spread_remainder = spread_ok;
  spread_remainder.number = 6;
  // 7680 is not a multiple of 300 (remainder 180), so spreading is dropped for this stream too.
  spread_remainder.chunk_len = 300;
  AudioDesc padded;
  padded.number = 7;
  padded.extra_type_bytes = 6;
  // A negative height is stored as its magnitude and a lower-case fourcc as upper case, as the
  // checks below expect.
  auto r = open_bytes(asf_file({file_properties(p), video_stream(1, 320, -480, "wmv2", {1, 2, 3, 4}),
                                video_stream(9, 16, 16, "WMV1", {}), audio_stream(a10), audio_stream(spread_ok),
                                audio_stream(spread_quotient), audio_stream(spread_remainder), audio_stream(padded)},
                               {}));
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  ASSERT_EQ(r->video_streams.size(), 2u);
  EXPECT_EQ(r->video_streams[0].height, 480u);
  EXPECT_EQ(r->video_streams[0].extradata, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(fourcc_text(r->video_streams[0].fourcc), "WMV2");
  EXPECT_EQ(r->video_streams[1].stream_number, 9);
  ASSERT_EQ(r->audio_streams.size(), 5u);
  EXPECT_EQ(r->audio_streams[0].extradata.size(), 10u);
  EXPECT_EQ(r->audio_streams[1].span, 8);
  EXPECT_EQ(r->audio_streams[2].span, 0);
  EXPECT_EQ(r->audio_streams[2].virtual_chunk_length, 7680);
  EXPECT_EQ(r->audio_streams[3].span, 0);
  EXPECT_EQ(r->audio_streams[4].extradata.size(), 0u);
  // audio_stream is indexed by stream number: 3 is an audio stream, 1 is video.
  EXPECT_TRUE(r->audio_stream[3]);
  EXPECT_FALSE(r->audio_stream[1]);
  EXPECT_EQ(r->duration, 0u);  // 3000 ms - 5000 ms preroll, floored
  // Streams are listed in the order their properties appear in the header, video and audio mixed.
  EXPECT_EQ(r->stream_order, (std::vector<uint8_t>{1, 9, 3, 4, 5, 6, 7}));

  // Without a play duration the duration is absent, not zero.
  r = open_bytes(asf_file({file_properties(props())}, {}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->duration, std::nullopt);
}

TEST(AsfHeader, VideoRouting) {
  auto open_with = [](const char* fourcc) {
    auto bytes = asf_file({file_properties(props()), video_stream(1, 16, 16, fourcc, {0, 0, 0, 0})}, {});
    return AsfWmv2Decoder::open(std::make_unique<MemorySource>(bytes));
  };
  EXPECT_TRUE(open_with("wmv2").ok());
  EXPECT_TRUE(open_with("WMV1").ok());
  // MP43 is refused as unsupported rather than as damaged data.
  auto mp43 = open_with("MP43");
  ASSERT_FALSE(mp43.ok());
  EXPECT_EQ(mp43.error().to_string(), "Unsupported feature: No supported WMV1/WMV2/WMV3/WVC1 video stream found");
  // VC-1 streams reach their decoders, which judge the extradata.
  EXPECT_EQ(open_with("WMV3").error().to_string(), "Invalid data: truncated VC-1 RES_FASTTX_PAYLOAD");
  EXPECT_EQ(open_with("WVC1").error().to_string(), "Invalid data: WVC1 extradata has no VC-1 sequence header");
  // Other extradata lets WMV3 open, so those failures come from the extradata, not the fourcc.
  auto wmv3 = asf_file({file_properties(props()), video_stream(1, 16, 16, "WMV3", {0x4e, 0x49, 0x1a, 0x01})}, {});
  EXPECT_TRUE(AsfWmv2Decoder::open(std::make_unique<MemorySource>(wmv3)).ok());
}

// The sample aspect ratio comes from the stream's AspectRatioX/Y records;
// records of other streams, types or names, and damaged ones, leave it unset.
TEST(AsfHeader, VideoAspectRatioFromMetadata) {
  // Little-endian values: DWORDs 1, 16 and 12, and the WORD 9; 16:12 reduces by 4 to 4:3.
  const std::vector<uint8_t> one{1, 0, 0, 0}, sixteen{16, 0, 0, 0}, nine{9, 0}, twelve{12, 0, 0, 0};
  struct Case {
    const char* what;
    std::vector<MetadataRecord> records;
    uint32_t x, y;
  };
  // Records read as stream, name, data type, data and, where given, a declared data length; type 3
  // is DWORD, 5 WORD, 0 a string and 2 BOOL.
  const std::vector<Case> cases = {
      {"square", {{2, "AspectRatioX", 3, one}, {2, "AspectRatioY", 3, one}}, 1, 1},
      {"reduced, WORD and DWORD", {{2, "AspectRatioX", 3, sixteen}, {2, "AspectRatioY", 5, nine}}, 16, 9},
      {"reduced", {{2, "AspectRatioX", 3, sixteen}, {2, "AspectRatioY", 3, twelve}}, 4, 3},
      {"another stream's", {{1, "AspectRatioX", 3, one}, {1, "AspectRatioY", 3, one}}, 0, 0},
      {"only one side", {{2, "AspectRatioX", 3, one}}, 0, 0},
      {"zero", {{2, "AspectRatioX", 3, {0, 0, 0, 0}}, {2, "AspectRatioY", 3, one}}, 0, 0},
      {"a string, not a number", {{2, "AspectRatioX", 0, {'1', 0}}, {2, "AspectRatioY", 3, one}}, 0, 0},
      {"other names", {{2, "IsVBR", 2, {0, 0}}, {2, "AspectRatioY", 3, one}}, 0, 0},
      {"data length past the object", {{2, "AspectRatioX", 3, one}, {2, "AspectRatioY", 3, one, 40}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case puts its records in a header extension beside one WMV2 video stream numbered 2.
    auto r = open_bytes(
        asf_file({file_properties(props()), video_stream(2, 32, 32, "WMV2", {}), header_extension(c.records)}, {}));
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    ASSERT_EQ(r->video_streams.size(), 1u);
    EXPECT_EQ(r->video_streams[0].aspect_x, c.x);
    EXPECT_EQ(r->video_streams[0].aspect_y, c.y);
  }
}

// Display text prefixes the message with the kind's phrase; debug text names the kind and wraps
// the message in parentheses.
TEST(DecoderError, Texts) {
  EXPECT_EQ(DecoderError::io("x").to_string(), "I/O error: x");
  EXPECT_EQ(DecoderError::invalid("x").to_string(), "Invalid data: x");
  EXPECT_EQ(DecoderError::unsupported("x").to_string(), "Unsupported feature: x");
  EXPECT_EQ(DecoderError::end_of_stream().to_string(), "End of stream");
  EXPECT_EQ(DecoderError::end_of_stream().debug_string(), "EndOfStream");
  EXPECT_EQ(DecoderError::invalid("x").debug_string(), "InvalidData(x)");
}

}  // namespace
}  // namespace zantho::asf
