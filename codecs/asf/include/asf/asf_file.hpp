// ASF container: header objects, data packets and payload reassembly.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "asf/byte_source.hpp"
#include "asf/errors.hpp"

namespace zantho::asf {

struct ObjectHeader {
  std::array<uint8_t, 16> guid{};
  uint64_t size = 0;
  static Expected<ObjectHeader> read(ByteSource& reader);
};

struct VideoStreamInfo {
  std::vector<uint8_t> extradata;
  uint8_t stream_number = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fourcc = 0;  // biCompression, first file byte in the low bits
  // Sample aspect ratio from the stream's AspectRatioX/Y metadata, 0/0 when absent.
  uint32_t aspect_x = 0;
  uint32_t aspect_y = 0;
};

struct AudioStreamInfo {
  std::vector<uint8_t> extradata;
  uint32_t sample_rate = 0;
  uint32_t bit_rate = 0;
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  uint16_t virtual_packet_length = 0;
  uint16_t virtual_chunk_length = 0;
  uint8_t stream_number = 0;
  uint8_t span = 0;
};

// One media object (or one payload passed on whole).
struct AsfPayload {
  std::vector<uint8_t> data;
  uint32_t object_number = 0;
  uint32_t offset = 0;
  uint32_t object_size = 0;
  uint32_t pts = 0;          // milliseconds, preroll subtracted, floored at 0
  int64_t signed_pts = 0;    // the same without the floor
  bool key = false;
  uint8_t stream_number = 0;
};

class AsfFile {
 public:
  // Limits on sizes read from the file, checked before anything is allocated.
  static constexpr uint64_t kMaxHeaderSize = 16u << 20;
  static constexpr uint32_t kMaxPacketSize = 1u << 20;
  static constexpr uint32_t kMaxObjectSize = 32u << 20;
  static constexpr uint16_t kMaxExtradata = 1u << 14;

  static Expected<AsfFile> open(ByteSource& reader);
  // Reads the next data packet and returns the objects it completed.
  Expected<std::vector<AsfPayload>> read_packet(ByteSource& reader);
  std::vector<uint8_t> descramble_audio_if_needed(uint8_t stream_number, std::vector<uint8_t> object) const;

  std::optional<uint64_t> duration;
  std::vector<VideoStreamInfo> video_streams;
  std::vector<AudioStreamInfo> audio_streams;
  std::vector<uint8_t> stream_order;  // stream numbers of every Stream Properties Object, header order
  uint64_t data_start = 0;
  uint64_t packet_count = 0;
  uint32_t max_packet_size = 0;
  uint32_t min_packet_size = 0;
  uint32_t preroll = 0;
  std::array<bool, 128> audio_stream{};
  struct Spread {
    uint16_t packet_length = 0;
    uint16_t chunk_length = 0;
    uint8_t span = 0;
  };
  std::array<Spread, 128> spread{};

 private:
  // A media object being joined from fragments.
  struct Slot {
    std::vector<uint8_t> buffer;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // received [start, end), sorted, merged
    bool active = false;
    uint32_t object_number = 0;
    uint32_t pts = 0;
    int64_t signed_pts = 0;
    bool key = false;
  };
  void add_fragment(uint8_t stream, uint32_t object_number, uint32_t offset, uint32_t object_size, bool key,
                    uint32_t pts, int64_t signed_pts, std::span<const uint8_t> bytes, std::vector<AsfPayload>& done);
  std::array<Slot, 128> slots_{};
};

// Merges [start, end) into a sorted list of disjoint ranges (touching ranges join).
void add_range(std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t start, uint32_t end);

// Second, range-based reassembly stage keyed by (object number, stream).
class FrameAssembler {
 public:
  static constexpr size_t kMaxPending = 64;
  struct Frame {
    uint32_t pts;
    bool key;
    std::vector<uint8_t> data;
  };
  std::optional<Frame> push(AsfPayload payload);
  size_t pending() const { return entries_.size(); }

 private:
  struct Assembly {
    std::vector<uint8_t> buffer;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    uint32_t pts = 0;
    bool key = false;
    uint64_t age = 0;
  };
  std::map<std::pair<uint32_t, uint8_t>, Assembly> entries_;
  uint64_t counter_ = 0;
};

}  // namespace zantho::asf
