// MPEG container demuxer: recognises a transport stream, a program stream or a
// bare video elementary stream once, and cuts it into elementary-stream packets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zantho::mpeg2 {

struct Packet {
  std::optional<uint64_t> pts;  // 33-bit, 90 kHz; on the piece that starts a PES packet
  std::vector<uint8_t> data;
  bool is_audio = false;
};

struct PesHeader {
  size_t payload_offset = 0;
  std::optional<uint64_t> pts;
};

// `bytes` start at the 00 00 01 prefix of a PES packet; nullopt when invalid.
std::optional<PesHeader> parse_pes_header(std::span<const uint8_t> bytes);

class Demuxer {
 public:
  enum class Kind { Undetected, Elementary, Transport, Program };

  // Appends the bytes and emits every piece of elementary-stream data that is
  // now complete. The pts hint is used only for elementary streams. The kind
  // is decided once, from the first 4 KiB (or fewer at the end of input).
  void push_into(std::span<const uint8_t> bytes, std::optional<uint64_t> pts_hint,
                 std::vector<Packet>& out);

  // End of input: decides the kind if still open and emits what an
  // elementary stream still holds; incomplete packets are dropped.
  void finish_into(std::vector<Packet>& out);

  Kind kind() const { return kind_; }
  bool es_is_audio = false;  // an elementary stream is taken as video unless set

 private:
  void detect(bool at_end);
  void push_transport(std::vector<Packet>& out);
  void push_program(std::vector<Packet>& out);
  void emit_pes(std::span<const uint8_t> packet, bool audio, std::vector<Packet>& out);

  std::vector<uint8_t> buffer_;
  Kind kind_ = Kind::Undetected;
  bool video_found_ = false, audio_found_ = false;
  uint16_t video_pid_ = 0, audio_pid_ = 0;
  // Program streams: the stream ids chosen (the first of each kind seen).
  std::optional<uint8_t> video_id_, audio_id_;
};

}  // namespace zantho::mpeg2
