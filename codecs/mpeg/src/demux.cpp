/*
 * Cuts an MPEG byte stream into elementary-stream packets. push_into appends to buffer_, and
 * detect decides the kind once. An elementary stream is passed on whole. A transport stream is
 * walked in 188-byte packets: the association table on PID 0 names the map PIDs, read_pmt reads
 * the maps, and settle_program picks one, after which only the PIDs it names are followed. A
 * program stream is walked by start codes, and the first video and audio stream ids seen are kept.
 * Bytes that cannot be used yet stay in buffer_ for the next call.
 */
#include "mpeg/demux.hpp"

#include <algorithm>
#include <cstring>

namespace zantho::mpeg2 {

namespace {

// An unbounded packet (length 0) is cut here rather than buffered without end.
constexpr size_t kMaxUnboundedPacket = size_t(1) << 20;

// Video stream ids 0xE0-0xEF; the audio mask accepts 0xC0-0xDF.
bool is_video_id(uint8_t id) { return (id & 0xF0) == 0xE0; }
bool is_audio_id(uint8_t id) { return (id & 0xE0) == 0xC0; }

// Assembles the 33-bit time stamp from five bytes, skipping the marker bit that ends each group: 3
// bits, then 15 bits, then 15 bits.
uint64_t read_timestamp(const uint8_t* p) {
  return (uint64_t((p[0] >> 1) & 7) << 30) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] >> 1) << 15) |
         (uint64_t(p[3]) << 7) | uint64_t(p[4] >> 1);
}

// Bounds-checked, so it returns false near the end instead of reading past it.
bool has_prefix(std::span<const uint8_t> b, size_t i) {
  return i + 3 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1;
}

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, not reflected): 0 over a whole PSI
// section, its CRC included, when the section is intact.
uint32_t crc32_mpeg(std::span<const uint8_t> b) {
  // Works MSB first, starts from all ones and applies no final xor. This is why running it over a
  // section together with its stored CRC gives 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : b) {
    crc ^= uint32_t(byte) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// False when no PID is given.
bool lists(const std::vector<uint16_t>& pids, std::optional<uint16_t> pid) {
  return pid && std::find(pids.begin(), pids.end(), *pid) != pids.end();
}

// Data: teletext, subtitles, sections and the like, never sound.
enum class Coding { MpegVideo, MpegAudio, OtherVideo, OtherAudio, Data, Unknown };

struct StreamCoding {
  Coding coding = Coding::Unknown;
  const char* name = "";
};

// A private-data stream (type 6) is sound when a DVB descriptor or a
// registration says which, and data when one says it is teletext or subtitles.
StreamCoding private_coding(std::span<const uint8_t> descriptors) {
  // Walks tag/length descriptors. The first descriptor that names a sound coding returns at once,
  // so it wins even over an earlier teletext or subtitle descriptor. A data descriptor only marks
  // the stream as data if nothing better follows.
  bool data = false;
  size_t i = 0;
  while (i + 2 <= descriptors.size()) {
    uint8_t tag = descriptors[i];
    size_t len = descriptors[i + 1];
    // A length that runs past the end gives a shorter body, and the next step of i ends the loop.
    std::span<const uint8_t> body = descriptors.subspan(i + 2, std::min(len, descriptors.size() - i - 2));
    switch (tag) {
      case 0x6A: return {Coding::OtherAudio, "AC-3"};
      case 0x7A: return {Coding::OtherAudio, "E-AC-3"};
      case 0x7B: return {Coding::OtherAudio, "DTS"};
      case 0x7C: return {Coding::OtherAudio, "AAC"};
      case 0x05:
        // A registration descriptor whose first four bytes are the format identifier.
        if (body.size() >= 4) {
          const std::string id(body.begin(), body.begin() + 4);
          if (id == "AC-3") return {Coding::OtherAudio, "AC-3"};
          if (id == "EAC3") return {Coding::OtherAudio, "E-AC-3"};
          if (id == "DTS1" || id == "DTS2" || id == "DTS3") return {Coding::OtherAudio, "DTS"};
          if (id == "Opus") return {Coding::OtherAudio, "Opus"};
        }
        break;
      case 0x45:  // VBI data
      case 0x46:  // VBI teletext
      case 0x56:  // teletext
      case 0x59:  // subtitling
        data = true;
        break;
      default: break;
    }
    i += 2 + len;
  }
  return {data ? Coding::Data : Coding::Unknown, ""};
}

// By ISO/IEC 13818-1 stream type, and the types ATSC and Blu-ray give sound.
StreamCoding stream_coding(uint8_t type, std::span<const uint8_t> descriptors) {
  // An unlisted type yields Unknown with an empty name; such streams may later be taken by stream
  // id.
  switch (type) {
    case 0x01: return {Coding::MpegVideo, "MPEG-1 video"};
    case 0x02: return {Coding::MpegVideo, "MPEG-2 video"};
    case 0x03: return {Coding::MpegAudio, "MPEG-1 audio"};
    case 0x04: return {Coding::MpegAudio, "MPEG-2 audio"};
    case 0x06: return private_coding(descriptors);
    case 0x0F: return {Coding::OtherAudio, "AAC"};
    case 0x10: return {Coding::OtherVideo, "MPEG-4 Part 2"};
    case 0x11: return {Coding::OtherAudio, "AAC (LATM)"};
    case 0x1B: return {Coding::OtherVideo, "H.264"};
    case 0x1C: return {Coding::OtherAudio, "MPEG-4 audio"};
    case 0x1F: return {Coding::OtherVideo, "H.264 (SVC)"};
    case 0x20: return {Coding::OtherVideo, "H.264 (MVC)"};
    case 0x21: return {Coding::OtherVideo, "JPEG 2000"};
    case 0x24: return {Coding::OtherVideo, "HEVC"};
    case 0x33: return {Coding::OtherVideo, "VVC"};
    case 0x42: return {Coding::OtherVideo, "AVS"};
    case 0x81: return {Coding::OtherAudio, "AC-3"};
    case 0x82: return {Coding::OtherAudio, "DTS"};
    case 0x83: return {Coding::OtherAudio, "Dolby TrueHD"};
    case 0x84: return {Coding::OtherAudio, "E-AC-3"};
    case 0x85:
    case 0x86: return {Coding::OtherAudio, "DTS-HD"};
    case 0x87: return {Coding::OtherAudio, "E-AC-3"};
    case 0x8A: return {Coding::OtherAudio, "DTS"};
    case 0xD1: return {Coding::OtherVideo, "Dirac"};
    case 0xEA: return {Coding::OtherVideo, "VC-1"};
    case 0x05:  // private sections
    case 0x0A:  // DSM-CC
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x14:
    case 0x15:  // metadata
    case 0x16:
    case 0x90:  // Blu-ray graphics and text subtitles
    case 0x91:
    case 0x92: return {Coding::Data, ""};
    default: return {};
  }
}

}  // namespace

std::string ProgramMap::why_no_video() const {
  // Empty when MPEG video was chosen, or when no other video coding is known.
  if (video_pid || other_video.empty()) return {};
  return "its video is " + other_video + ", not MPEG-1/2 video";
}

std::string ProgramMap::why_no_audio() const {
  if (audio_pid) return {};
  if (!other_audio.empty()) return "its sound is " + other_audio + ", not MPEG audio";
  // Names the first unknown stream that did not become the video, in two hex digits: type 0x80
  // gives "0x80".
  for (auto [pid, type] : unknown_streams) {
    if (pid == video_pid) continue;  // taken for the video by its stream id
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("its sound is not MPEG audio (stream type 0x") + kHex[type >> 4] + kHex[type & 15] + ")";
  }
  return "it has no audio track";
}

// The MPEG-2 form is recognised by '10' in the top bits of byte 6. Its header length is at byte 8,
// so the payload starts at 9 plus that length (with 5, at 14). A PTS is read when PTS_DTS_flags is
// 2 or 3 and the header holds at least 5 bytes.
std::optional<PesHeader> parse_pes_header(std::span<const uint8_t> b) {
  if (b.size() < 9 || !has_prefix(b, 0)) return std::nullopt;
  if ((b[6] & 0xC0) == 0x80) {
    size_t h = b[8];
    if (b.size() < 9 + h) return std::nullopt;
    PesHeader r{9 + h, std::nullopt};
    int flags = b[7] >> 6;
    if ((flags == 2 || flags == 3) && h >= 5) r.pts = read_timestamp(&b[9]);
    return r;
  }
  // MPEG-1 packet header.
  size_t i = 6;
  while (i < b.size() && b[i] == 0xFF) ++i;
  if (i < b.size() && (b[i] & 0xC0) == 0x40 && i + 1 < b.size()) i += 2;
  if (i >= b.size()) return std::nullopt;
  uint8_t c = b[i];
  if ((c & 0xF0) == 0x20) {
    // A truncated time stamp is given up: the payload starts at the time stamp and no pts is
    // returned.
    if (i + 5 > b.size()) return PesHeader{i, std::nullopt};
    return PesHeader{i + 5, read_timestamp(&b[i])};
  }
  if ((c & 0xF0) == 0x30) {
    if (i + 10 > b.size()) return PesHeader{i, std::nullopt};
    return PesHeader{i + 10, read_timestamp(&b[i])};
  }
  if (c == 0x0F) return PesHeader{i + 1, std::nullopt};
  return PesHeader{i, std::nullopt};
}

void Demuxer::push_into(std::span<const uint8_t> bytes, std::optional<uint64_t> pts_hint,
                        std::vector<Packet>& out) {
  // Every chunk is buffered first; until the kind is known, the bytes just wait.
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  if (kind_ == Kind::Undetected) detect(false);
  switch (kind_) {
    case Kind::Elementary:
      if (!buffer_.empty()) {
        // An elementary stream goes out as one piece per call, carrying the caller's pts hint. The
        // clear leaves the moved-from buffer defined as empty.
        out.push_back({pts_hint, std::move(buffer_), es_is_audio});
        buffer_.clear();
      }
      break;
    case Kind::Transport: push_transport(out); break;
    case Kind::Program: push_program(out); break;
    case Kind::Undetected: break;
  }
}

void Demuxer::detect(bool at_end) {
  const auto& b = buffer_;
  // 564 bytes covers three packets, and a sync byte is needed at each one. This means a transport
  // stream has to start on a sync byte to be recognised.
  if (b.size() >= 564 && b[0] == 0x47 && b[188] == 0x47 && b[376] == 0x47) {
    kind_ = Kind::Transport;
    return;
  }
  // The limit keeps i+3 inside the buffer and looks for a pack start code (00 00 01 BA) in the
  // first 4096 bytes.
  size_t limit = std::min<size_t>(4096, b.size() >= 3 ? b.size() - 3 : 0);
  for (size_t i = 0; i < limit; ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xBA) {
      kind_ = Kind::Program;
      return;
    }
  }
  // Decide only on enough bytes: a short first chunk says nothing yet.
  if (at_end || b.size() >= 4096) kind_ = Kind::Elementary;
}

void Demuxer::finish_into(std::vector<Packet>& out) {
  if (kind_ == Kind::Undetected) detect(true);
  // Only an elementary stream keeps bytes worth giving out. A transport or program stream's
  // unfinished packet is dropped along with the buffer.
  if (kind_ == Kind::Elementary && !buffer_.empty()) {
    out.push_back({std::nullopt, std::move(buffer_), es_is_audio});
  }
  buffer_.clear();
}

// Takes one whole PES packet (program stream) or the first payload of one (transport stream).
void Demuxer::emit_pes(std::span<const uint8_t> packet, bool audio, std::vector<Packet>& out) {
  auto header = parse_pes_header(packet);
  if (!header) {
    // If no header can be read (fewer than 9 bytes, say), the bytes after the start code and
    // stream id are passed on without a pts.
    if (packet.size() > 4) out.push_back({std::nullopt, {packet.begin() + 4, packet.end()}, audio});
    return;
  }
  // If the header fills the whole piece, nothing is emitted.
  if (header->payload_offset < packet.size())
    out.push_back({header->pts, {packet.begin() + ptrdiff_t(header->payload_offset), packet.end()}, audio});
}

void Demuxer::feed_section(Section& s, std::span<const uint8_t> payload, bool unit_start,
                           void (Demuxer::*read)(std::span<const uint8_t>)) {
  // Reads the open section once it is whole: at most 1021 bytes follow its
  // length field, and its CRC must hold.
  auto read_when_whole = [&] {
    // Three bytes give table_id and the 12-bit section_length. The section needs 3 + length bytes.
    if (!s.open || s.bytes.size() < 3) return;
    size_t length = (size_t(s.bytes[1] & 0x0F) << 8) | s.bytes[2];
    if (length > 1021) {
      s.open = false;
      return;
    }
    if (s.bytes.size() < 3 + length) return;
    s.open = false;
    std::span<const uint8_t> section(s.bytes.data(), 3 + length);
    // At least 9 bytes are needed for the fixed header and CRC. A section whose CRC fails is
    // dropped, and the gatherer waits for the next unit start.
    if (length >= 9 && crc32_mpeg(section) == 0) (this->*read)(section);
  };
  if (unit_start) {
    // The pointer field counts the bytes that end the section before; the
    // next section starts after them.
    size_t pointer = payload.empty() ? 0 : payload[0];
    // A pointer that runs past the payload drops the section being gathered.
    if (payload.empty() || 1 + pointer > payload.size()) {
      s.open = false;
      return;
    }
    if (s.open) {
      s.bytes.insert(s.bytes.end(), payload.begin() + 1, payload.begin() + ptrdiff_t(1 + pointer));
      read_when_whole();
    }
    // The rest of the payload opens the new section; read_when_whole below reads it if it is
    // already whole.
    s.bytes.assign(payload.begin() + ptrdiff_t(1 + pointer), payload.end());
    s.open = true;
  } else {
    // Continuation bytes with no open section are ignored until the next unit start.
    if (!s.open) return;
    s.bytes.insert(s.bytes.end(), payload.begin(), payload.end());
  }
  read_when_whole();
}

void Demuxer::read_pat(std::span<const uint8_t> b) {
  // table_id 0, the syntax bit, a current table.
  if (b[0] != 0x00 || !(b[1] & 0x80) || !(b[5] & 1)) return;
  // A table that is not current leaves pat_read_ false, so the next one is tried. Once it is set,
  // PID 0 is no longer fed.
  pat_read_ = true;
  // The loop covers 4-byte entries between the 8-byte header and the CRC. For example,
  // section_length 13 gives 16 bytes and a single entry at 8..11.
  for (size_t i = 8; i + 4 <= b.size() - 4; i += 4) {
    uint16_t number = uint16_t((b[i] << 8) | b[i + 1]);
    if (number == 0) continue;  // the network information table
    Program p;
    p.number = number;
    p.map_pid = uint16_t(((b[i + 2] & 0x1F) << 8) | b[i + 3]);
    programs_.push_back(p);
    bool gathered = false;
    for (const auto& m : map_sections_) gathered = gathered || m.pid == p.map_pid;
    // Programs sharing a map PID share one gatherer.
    if (!gathered) map_sections_.push_back({p.map_pid, {}});
  }
}

void Demuxer::read_pmt(std::span<const uint8_t> b) {
  // 16 bytes is the fixed map header plus the CRC. The program number sits at bytes 3-4.
  if (b.size() < 16 || b[0] != 0x02 || !(b[1] & 0x80) || !(b[5] & 1)) return;
  const uint16_t number = uint16_t((b[3] << 8) | b[4]);
  auto p = std::find_if(programs_.begin(), programs_.end(), [&](const Program& q) { return q.number == number; });
  if (p == programs_.end()) return;
  if (p->read) {
    // Read before; streams may have started since.
    settle_program();
    return;
  }
  const size_t end = b.size() - 4;  // the CRC
  // Stream entries start after program_info, whose 12-bit length is at bytes 10-11.
  size_t i = 12 + ((size_t(b[10] & 0x0F) << 8) | b[11]);
  ProgramMap& map = p->map;
  // Each entry holds a type, a 13-bit PID and a 12-bit ES_info_length with its descriptors,
  // clamped to the CRC. The loop ends when fewer than 5 bytes remain.
  while (i + 5 <= end) {
    uint8_t type = b[i];
    uint16_t pid = uint16_t(((b[i + 1] & 0x1F) << 8) | b[i + 2]);
    size_t info = (size_t(b[i + 3] & 0x0F) << 8) | b[i + 4];
    std::span<const uint8_t> descriptors = b.subspan(i + 5, std::min(info, end - i - 5));
    StreamCoding c = stream_coding(type, descriptors);
    p->listed.push_back(pid);
    switch (c.coding) {
      case Coding::MpegVideo:
        if (!map.video_pid) map.video_pid = pid;
        p->mpeg_video.push_back(pid);
        break;
      case Coding::MpegAudio:
        if (!map.audio_pid) map.audio_pid = pid;
        p->mpeg_audio.push_back(pid);
        break;
      case Coding::OtherVideo:
        if (map.other_video.empty()) map.other_video = c.name;
        break;
      case Coding::OtherAudio:
        if (map.other_audio.empty()) map.other_audio = c.name;
        break;
      case Coding::Unknown:
        map.unknown_streams.push_back({pid, type});
        p->unknown.push_back(pid);
        break;
      // Data streams go into p->unknown, so they can still be taken by stream id, but not into
      // unknown_streams, so why_no_audio never names them.
      case Coding::Data:
        p->unknown.push_back(pid);
        break;
    }
    i += 5 + info;
  }
  p->read = true;
  settle_program();
}

void Demuxer::settle_program() {
  // Once a map is taken it is never changed.
  if (program_ || programs_.empty()) return;
  const Program* chosen = nullptr;
  // With nothing playing, only the first program's map counts, so this waits until it is read.
  if (video_.pid || audio_.pid) {
    // Streams already playing go on: their own program's map counts.
    bool all_read = true;
    for (const auto& p : programs_) all_read = all_read && p.read;
    // The video's program is tried before the audio's. If none lists them, this waits until every
    // map is read and then falls back to the first program.
    for (std::optional<uint16_t> playing : {video_.pid, audio_.pid}) {
      for (const auto& p : programs_)
        if (!chosen && p.read && lists(p.listed, playing)) chosen = &p;
    }
    if (!chosen && all_read) chosen = &programs_.front();
  } else if (programs_.front().read) {
    chosen = &programs_.front();
  }
  if (chosen) follow_program(*chosen);
}

void Demuxer::follow_program(const Program& p) {
  ProgramMap map = p.map;
  // A stream chosen by its stream id before the map goes on where the map
  // names it as ours; any other stream waits for its next PES packet start.
  auto follow = [](Track& track, std::optional<uint16_t>& given, const std::vector<uint16_t>& ours) {
    if (lists(ours, track.pid))
      given = track.pid;
    else
      track = Track{given, false};
  };
  follow(video_, map.video_pid, p.mpeg_video);
  follow(audio_, map.audio_pid, p.mpeg_audio);
  // Streams whose types the map leaves unknown are the only ones stream-id detection still looks
  // at.
  unknown_pids_ = p.unknown;
  program_ = std::move(map);
}

void Demuxer::push_transport(std::vector<Packet>& out) {
  size_t pos = 0;
  const uint8_t* b = buffer_.data();
  // Fewer than 188 bytes stay buffered for the next call.
  while (buffer_.size() - pos >= 188) {
    // Lost sync: skip to the next 0x47 byte, or drop everything if there is none.
    if (b[pos] != 0x47) {
      const uint8_t* next = static_cast<const uint8_t*>(
          std::memchr(b + pos, 0x47, buffer_.size() - pos));
      pos = next ? size_t(next - b) : buffer_.size();
      continue;
    }
    const uint8_t* p = b + pos;
    pos += 188;
    uint16_t pid = uint16_t(((p[1] & 0x1F) << 8) | p[2]);
    bool unit_start = (p[1] & 0x40) != 0;
    // Bit 1 marks an adaptation field and bit 0 a payload. A length of 183 or more leaves no
    // payload, and packets without payload are skipped.
    int afc = (p[3] >> 4) & 3;
    size_t start;
    if (afc & 2) {
      size_t len = p[4];
      if (len >= 183 || !(afc & 1)) continue;
      start = len + 5;
    } else if (afc & 1) {
      start = 4;
    } else {
      continue;
    }
    std::span<const uint8_t> payload(p + start, 188 - start);
    if (!program_) {
      // Until a map is taken, table PIDs feed the section gatherers and are never treated as
      // streams.
      if (pid == 0) {
        if (!pat_read_) feed_section(pat_section_, payload, unit_start, &Demuxer::read_pat);
        continue;
      }
      auto map = std::find_if(map_sections_.begin(), map_sections_.end(),
                              [&](const MapSection& m) { return m.pid == pid; });
      if (map != map_sections_.end()) {
        feed_section(map->section, payload, unit_start, &Demuxer::read_pmt);
        continue;
      }
    }
    // No map yet: streams by their PES stream ids. With a map, a kind it names
    // nothing of may still come from a stream of a type it leaves unknown.
    if (unit_start && payload.size() >= 4 && has_prefix(payload, 0) && !(video_.pid && audio_.pid) &&
        (!program_ || lists(unknown_pids_, pid))) {
      uint8_t id = payload[3];
      // Video is taken by stream id only when the map names no other video coding. Writing the PID
      // into the map keeps why_no_audio from naming that stream as unknown sound.
      if (!video_.pid && is_video_id(id) && (!program_ || program_->other_video.empty())) {
        video_ = Track{pid, true};
        if (program_) program_->video_pid = pid;
      } else if (!audio_.pid && is_audio_id(id) && (!program_ || program_->other_audio.empty())) {
        audio_ = Track{pid, true};
      }
    }
    // Audio is matched first.
    Track* track = audio_.pid == pid ? &audio_ : video_.pid == pid ? &video_ : nullptr;
    if (!track) continue;
    // A track starts output at a PES start, so continuation packets before its first start are
    // skipped.
    if (unit_start) track->started = true;
    if (!track->started) continue;
    const bool audio = track == &audio_;
    // Only the first piece of a PES packet carries its header and pts; continuation payloads go
    // out whole, without a pts.
    if (unit_start)
      emit_pes(payload, audio, out);
    else
      out.push_back({std::nullopt, {payload.begin(), payload.end()}, audio});
  }
  // Consumed packets, skipped ones included, leave the buffer.
  buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(pos));
}

void Demuxer::push_program(std::vector<Packet>& out) {
  std::span<const uint8_t> b(buffer_);
  size_t pos = 0;
  while (b.size() - pos >= 4) {
    if (!has_prefix(b, pos)) {
      // Lost sync: on to the next start code, keeping a possible partial prefix.
      size_t i = pos + 1;
      while (i + 3 <= b.size() && !has_prefix(b, i)) ++i;
      if (i + 3 > b.size()) {
        // The last two bytes are kept in case a prefix is split across chunks. The max keeps pos
        // from moving back: with 10 bytes and pos 5, pos becomes 8.
        pos = std::max(pos, b.size() - 2);
        break;
      }
      pos = i;
      continue;
    }
    uint8_t id = b[pos + 3];
    // Video start codes (below 0xB9) are not packets: the prefix is skipped and the scan looks for
    // the next one.
    if (id < 0xB9) {  // not a system start code: resynchronise after it
      pos += 3;
      continue;
    }
    if (id == 0xB9) {  // program end
      pos += 4;
      continue;
    }
    // A pack header is MPEG-2 when byte 4 starts with '01': 14 bytes plus the stuffing count held
    // in the low 3 bits of byte 13. Otherwise it is MPEG-1, 12 bytes. An incomplete header waits.
    if (id == 0xBA) {  // pack header: MPEG-2 (14 bytes + stuffing) or MPEG-1 (12 bytes)
      if (b.size() - pos < 5) break;
      size_t len;
      if ((b[pos + 4] & 0xC0) == 0x40) {
        if (b.size() - pos < 14) break;
        len = 14 + (b[pos + 13] & 7);
      } else {
        len = 12;
      }
      if (b.size() - pos < len) break;
      pos += len;
      continue;
    }
    if (b.size() - pos < 6) break;
    // The 16-bit packet length counts the bytes after these 6.
    size_t length = (size_t(b[pos + 4]) << 8) | b[pos + 5];
    // The first video and the first audio stream id emitted become the chosen ones; other ids of
    // the same kind are stepped over.
    bool video = is_video_id(id) && (!video_id_ || *video_id_ == id);
    bool audio = is_audio_id(id) && (!audio_id_ || *audio_id_ == id);
    size_t end;
    // Only a chosen stream may be unbounded. Any other packet with length 0 skips just its 6
    // header bytes.
    if (length == 0 && (video || audio)) {
      // Unbounded: up to the next system start code.
      end = b.size();
      bool found = false;
      // The search starts after the header. Video start codes below 0xB9 inside the payload do not
      // end the packet.
      for (size_t i = pos + 6; i + 4 <= b.size(); ++i) {
        if (has_prefix(b, i) && b[i + 3] >= 0xB9) {
          end = i;
          found = true;
          break;
        }
      }
      // Past the limit the packet is cut at the end of the buffer. For example, 1 MiB plus one
      // byte buffered since pos is emitted as it is.
      if (!found && b.size() - pos <= kMaxUnboundedPacket) break;  // wait for its end
    } else {
      end = pos + 6 + length;
    }
    // An incomplete bounded packet waits, and pos stays at its start.
    if (end > b.size()) break;
    if (video || audio) {
      if (video) video_id_ = id;
      if (audio) audio_id_ = id;
      emit_pes(b.subspan(pos, end - pos), audio, out);
    }
    // Every other packet (other streams, padding, private data, system
    // headers) is stepped over whole by its length.
    pos = end;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(pos));
}

}  // namespace zantho::mpeg2
