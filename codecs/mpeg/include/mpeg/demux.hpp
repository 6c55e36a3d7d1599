// MPEG container demuxer: recognises a transport stream, a program stream or a
// bare video elementary stream once, and cuts it into elementary-stream packets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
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

// What a transport stream's program map table says of the program played.
struct ProgramMap {
  // The MPEG-1/2 video stream (stream type 1 or 2) and the MPEG audio stream
  // (3 or 4) the demuxer gives out: the first of each, or the one that was
  // already playing when the map came. (Video the map names nothing of that
  // is taken by its stream id counts here too.)
  std::optional<uint16_t> video_pid, audio_pid;
  // The coding of the first video and of the first sound stream of another
  // coding ("H.264", "AAC", ...); empty when there is none.
  std::string other_video, other_audio;
  // The streams of types not named here that may be sound (not teletext,
  // subtitles or data): PID and stream type.
  std::vector<std::pair<uint16_t, uint8_t>> unknown_streams;

  // Why no video is given out, when the map names other video and no MPEG-1/2
  // video: "its video is H.264, not MPEG-1/2 video"; else empty.
  std::string why_no_video() const;
  // Why no sound is given out, when the map names no MPEG audio: "its sound is
  // AAC, not MPEG audio", "its sound is not MPEG audio (stream type 0x2d)" or
  // "it has no audio track"; else empty.
  std::string why_no_audio() const;
};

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

  // A transport stream's program map once it is settled; later versions are
  // not followed. From then on only the MPEG video and audio streams it names
  // come out, each from its first PES packet start; until then (and in a
  // stream without tables) the first streams whose PES stream ids are video
  // (0xE0-0xEF) and audio (0xC0-0xDF) do. With nothing playing yet, the map of
  // the association table's first program counts. Streams already playing
  // keep playing: the map of the program that lists them counts, and only
  // when every program's map has come without listing them does the first
  // program's. A kind the map names no stream of at all (neither MPEG nor
  // another coding) is still taken by stream id from a stream of a type it
  // does not know (0x80, say, which some broadcasters give MPEG-2 video).
  const std::optional<ProgramMap>& program_map() const { return program_; }

 private:
  // A stream given out: its PID, and whether a PES packet of it has started.
  struct Track {
    std::optional<uint16_t> pid;
    bool started = false;
  };
  // A PSI section gathered across transport packets.
  struct Section {
    std::vector<uint8_t> bytes;
    bool open = false;
  };
  // A program of the association table and, once read, what its map says.
  struct Program {
    uint16_t number = 0;
    uint16_t map_pid = 0;
    bool read = false;
    ProgramMap map;
    std::vector<uint16_t> listed;      // every stream of the program
    std::vector<uint16_t> mpeg_video;  // its MPEG-1/2 video streams
    std::vector<uint16_t> mpeg_audio;  // its MPEG audio streams
    std::vector<uint16_t> unknown;     // its streams of types not named
  };
  struct MapSection {
    uint16_t pid = 0;
    Section section;
  };

  void detect(bool at_end);
  void push_transport(std::vector<Packet>& out);
  void push_program(std::vector<Packet>& out);
  void emit_pes(std::span<const uint8_t> packet, bool audio, std::vector<Packet>& out);
  // Gathers a table's sections across packets and reads each whole one.
  void feed_section(Section& s, std::span<const uint8_t> payload, bool unit_start,
                    void (Demuxer::*read)(std::span<const uint8_t>));
  void read_pat(std::span<const uint8_t> section);
  void read_pmt(std::span<const uint8_t> section);
  // Takes a program's map once the maps read say which program plays.
  void settle_program();
  void follow_program(const Program& p);

  std::vector<uint8_t> buffer_;
  Kind kind_ = Kind::Undetected;
  Track video_, audio_;
  // Transport streams: the association table's programs once read, the
  // program maps being gathered (by PID) and the map taken.
  bool pat_read_ = false;
  std::vector<Program> programs_;
  std::vector<MapSection> map_sections_;
  Section pat_section_;
  std::optional<ProgramMap> program_;
  std::vector<uint16_t> unknown_pids_;  // the map's streams of types it does not name
  // Program streams: the stream ids chosen (the first of each kind seen).
  std::optional<uint8_t> video_id_, audio_id_;
};

}  // namespace zantho::mpeg2
