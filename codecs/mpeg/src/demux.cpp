#include "mpeg/demux.hpp"

#include <algorithm>
#include <cstring>

namespace zantho::mpeg2 {

namespace {

// An unbounded packet (length 0) is cut here rather than buffered without end.
constexpr size_t kMaxUnboundedPacket = size_t(1) << 20;

bool is_video_id(uint8_t id) { return (id & 0xF0) == 0xE0; }
bool is_audio_id(uint8_t id) { return (id & 0xE0) == 0xC0; }

uint64_t read_timestamp(const uint8_t* p) {
  return (uint64_t((p[0] >> 1) & 7) << 30) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] >> 1) << 15) |
         (uint64_t(p[3]) << 7) | uint64_t(p[4] >> 1);
}

bool has_prefix(std::span<const uint8_t> b, size_t i) {
  return i + 3 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1;
}

}  // namespace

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
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  if (kind_ == Kind::Undetected) detect(false);
  switch (kind_) {
    case Kind::Elementary:
      if (!buffer_.empty()) {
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
  if (b.size() >= 564 && b[0] == 0x47 && b[188] == 0x47 && b[376] == 0x47) {
    kind_ = Kind::Transport;
    return;
  }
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
  if (kind_ == Kind::Elementary && !buffer_.empty()) {
    out.push_back({std::nullopt, std::move(buffer_), es_is_audio});
  }
  buffer_.clear();
}

void Demuxer::emit_pes(std::span<const uint8_t> packet, bool audio, std::vector<Packet>& out) {
  auto header = parse_pes_header(packet);
  if (!header) {
    if (packet.size() > 4) out.push_back({std::nullopt, {packet.begin() + 4, packet.end()}, audio});
    return;
  }
  if (header->payload_offset < packet.size())
    out.push_back({header->pts, {packet.begin() + ptrdiff_t(header->payload_offset), packet.end()}, audio});
}

void Demuxer::push_transport(std::vector<Packet>& out) {
  size_t pos = 0;
  const uint8_t* b = buffer_.data();
  while (buffer_.size() - pos >= 188) {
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
    if (unit_start && payload.size() >= 4 && has_prefix(payload, 0) && !(video_found_ && audio_found_)) {
      uint8_t id = payload[3];
      if (!video_found_ && is_video_id(id)) {
        video_found_ = true;
        video_pid_ = pid;
      } else if (!audio_found_ && is_audio_id(id)) {
        audio_found_ = true;
        audio_pid_ = pid;
      }
    }
    bool audio;
    if (audio_found_ && pid == audio_pid_)
      audio = true;
    else if (video_found_ && pid == video_pid_)
      audio = false;
    else
      continue;
    if (unit_start)
      emit_pes(payload, audio, out);
    else
      out.push_back({std::nullopt, {payload.begin(), payload.end()}, audio});
  }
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
        pos = std::max(pos, b.size() - 2);
        break;
      }
      pos = i;
      continue;
    }
    uint8_t id = b[pos + 3];
    if (id < 0xB9) {  // not a system start code: resynchronise after it
      pos += 3;
      continue;
    }
    if (id == 0xB9) {  // program end
      pos += 4;
      continue;
    }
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
    size_t length = (size_t(b[pos + 4]) << 8) | b[pos + 5];
    bool video = is_video_id(id) && (!video_id_ || *video_id_ == id);
    bool audio = is_audio_id(id) && (!audio_id_ || *audio_id_ == id);
    size_t end;
    if (length == 0 && (video || audio)) {
      // Unbounded: up to the next system start code.
      end = b.size();
      bool found = false;
      for (size_t i = pos + 6; i + 4 <= b.size(); ++i) {
        if (has_prefix(b, i) && b[i + 3] >= 0xB9) {
          end = i;
          found = true;
          break;
        }
      }
      if (!found && b.size() - pos <= kMaxUnboundedPacket) break;  // wait for its end
    } else {
      end = pos + 6 + length;
    }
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
