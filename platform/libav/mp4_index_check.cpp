#include "platform/libav/mp4_index_check.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace zantho::platform {
namespace {

constexpr uint32_t box_type(const char* s) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

std::string type_name(uint32_t t) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char(t >> shift & 0xFF);
    if (c < 0x20 || c > 0x7E) return fmt::format("0x{:08X}", t);
    s += c;
  }
  return s;
}

// Boxes whose children the reader reads, wherever they stand: a sample table
// inside any of them is read as the current track's. Every other box is
// skipped whole, as the reader skips it.
bool is_container(uint32_t t) {
  for (const char* c : {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf", "udta", "mvex", "moof", "traf",
                        "mfra", "tref", "mdra", "rmra", "rmda", "clip", "matt", "wave", "sinf", "schi", "gmhd",
                        "tapt", "ilst", "imap"})
    if (t == box_type(c)) return true;
  return false;
}

// A box header that could start a list of child boxes `room` bytes long: a
// size that fits (0 and 1 stand for "to the end" and a 64-bit size).
bool starts_boxes(const uint8_t* head, uint64_t room) {
  const uint32_t size = be32(head);
  return size <= room && (size <= 1 || size >= 8);
}

// The reader indexes constant-size sound that lasts one tick a sample by chunk,
// in pieces of at most this many samples, not sample by sample.
constexpr uint64_t kSamplesPerPiece = 1024;
constexpr size_t kBlockBytes = 64 * 1024;

struct Track {
  uint32_t handler = 0;
  uint64_t samples = 0;
  uint64_t constant_size = 0;
  bool durations_seen = false;
  bool unit_durations = true;
  uint64_t chunks = 0;
  uint64_t max_samples_per_chunk = 0;
  uint64_t edits = 0;  // edit list entries that show the media (each may repeat the index)

  uint64_t index_entries() const {
    const bool by_chunk = handler == box_type("soun") && constant_size > 0 && durations_seen && unit_durations;
    const uint64_t pieces = (max_samples_per_chunk + kSamplesPerPiece - 1) / kSamplesPerPiece;
    return sat_mul(by_chunk ? sat_mul(chunks, pieces) : samples, std::max<uint64_t>(edits, 1));
  }
};

struct Box {
  uint32_t type = 0;
  uint64_t start = 0;
  uint64_t payload = 0;
  uint64_t end = 0;
  uint64_t size() const { return end - payload; }
};

class IndexWalk {
 public:
  IndexWalk(const ReadAt& read_at, uint64_t len, const Mp4IndexLimits& limits)
      : read_at_(read_at), len_(len), limits_(limits) {}

  Status run() {
    ZANTHO_CHECK(walk(0, len_, 0, 0));
    // A fragment index may point at fragments the walk has not met (inside
    // another box): the reader may read them when it seeks, so they count too.
    while (!fragment_offsets_.empty()) {
      const uint64_t at = fragment_offsets_.back();
      fragment_offsets_.pop_back();
      ZANTHO_TRY(auto box, read_box(at, len_));
      if (box) ZANTHO_CHECK(visit(*box, 0, 1));
    }
    return judge();
  }

 private:
  Result<size_t> read(uint64_t at, std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
      ZANTHO_TRY(size_t n, read_at_(at + done, out.subspan(done)));
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  // The box at `at` inside [at, end), clamped to it; none when no header fits.
  Result<std::optional<Box>> read_box(uint64_t at, uint64_t end) {
    std::array<uint8_t, 16> head{};
    if (at >= end || end - at < 8) return std::optional<Box>();
    ZANTHO_TRY(size_t got, read(at, std::span<uint8_t>(head.data(), size_t(std::min<uint64_t>(16, end - at)))));
    if (got < 8) return std::optional<Box>();
    Box box;
    box.type = be32(head.data() + 4);
    box.start = at;
    uint64_t size = be32(head.data());
    uint64_t header = 8;
    if (size == 1) {
      if (got < 16) return std::optional<Box>();
      size = be64(head.data() + 8);
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < header) return std::optional<Box>();
    box.end = at + std::min(size, end - at);
    if (box.type == box_type("uuid")) header += 16;
    box.payload = std::min(at + header, box.end);
    return std::optional<Box>(box);
  }

  Status walk(uint64_t begin, uint64_t end, uint32_t parent, uint32_t depth) {
    if (depth > limits_.max_depth) return Error(fmt::format("its boxes nest more than {} deep", limits_.max_depth));
    for (uint64_t at = begin; at < end;) {
      ZANTHO_TRY(auto box, read_box(at, end));
      if (!box) break;
      ZANTHO_CHECK(visit(*box, parent, depth));
      at = box->end;
    }
    return ok_status();
  }

  // Walks the bytes at `at` as child boxes when they look like them.
  Status walk_if_boxes(uint64_t at, uint64_t end, uint32_t parent, uint32_t depth) {
    if (at >= end || end - at < 8) return ok_status();
    std::array<uint8_t, 8> head{};
    ZANTHO_TRY(size_t got, read(at, head));
    if (got < head.size() || !starts_boxes(head.data(), end - at)) return ok_status();
    return walk(at, end, parent, depth);
  }

  Track& track() {
    if (tracks_.empty()) tracks_.emplace_back();  // tables outside any track still count
    return tracks_.back();
  }

  Status visit(const Box& box, uint32_t parent, uint32_t depth) {
    if (!visited_.insert(box.start).second) return ok_status();
    if (++boxes_ > limits_.max_boxes) return Error(fmt::format("it has more than {} boxes", limits_.max_boxes));
    const uint32_t t = box.type;
    const uint32_t child_depth = depth + 1;
    switch (t) {
      case box_type("mdat"): case box_type("free"): case box_type("skip"): case box_type("wide"):
      case box_type("uuid"): case box_type("ftyp"): case box_type("styp"): case box_type("mvhd"):
      case box_type("tkhd"): case box_type("mdhd"): case box_type("vmhd"): case box_type("smhd"):
      case box_type("dref"): case box_type("tfhd"): case box_type("tfdt"): case box_type("trex"):
      case box_type("mehd"): case box_type("mfhd"): case box_type("mfro"): case box_type("pssh"):
      // The reader reserves no more for these than their boxes hold.
      case box_type("sdtp"): case box_type("saio"):
        return ok_status();
      // The reader reserves room for every entry these claim before it reads
      // them: a claim beyond the box is refused.
      case box_type("stss"): case box_type("stps"):
        return claims_of(box, 4);
      case box_type("ctts"): case box_type("keys"):
        return claims_of(box, 8);
      case box_type("sbgp"): return sample_groups(box);
      case box_type("sgpd"): return sample_group_kinds(box);
      case box_type("cmov"):
        return Error("its movie header is compressed (cmov), which is not read");
      case box_type("trak"):
        ++track_boxes_;
        tracks_.emplace_back();
        return walk(box.payload, box.end, t, child_depth);
      case box_type("meta"):
        // ISO's meta box has a version and flags before its children, QuickTime's not.
        ZANTHO_CHECK(walk_if_boxes(box.payload, box.end, t, child_depth));
        return walk_if_boxes(box.payload + 4, box.end, t, child_depth);
      case box_type("stsd"):
        return sample_entries(box, child_depth);
      case box_type("hdlr"):
        if (parent == box_type("mdia") && box.size() >= 12) {
          std::array<uint8_t, 12> h{};
          ZANTHO_TRY(size_t got, read(box.payload, h));
          if (got == h.size()) track().handler = be32(h.data() + 8);
        }
        return ok_status();
      case box_type("stsz"): return sample_sizes(box);
      case box_type("stz2"): return compact_sample_sizes(box);
      case box_type("stts"): return durations(box);
      case box_type("stsc"): return chunk_runs(box);
      case box_type("stco"): return chunk_offsets(box, 4);
      case box_type("co64"): return chunk_offsets(box, 8);
      case box_type("elst"): return edit_list(box);
      case box_type("trun"): return track_run(box);
      case box_type("saiz"): return aux_info_sizes(box);
      case box_type("senc"): return sample_encryption(box);
      case box_type("sidx"): return segment_index(box);
      case box_type("tfra"): return fragment_random_access(box);
      default:
        // A run of zero bytes reads as boxes of size 0 ("to the end") and type
        // 0, each inside the last: like any box of no known kind, it is skipped.
        if (is_container(t)) return walk(box.payload, box.end, t, child_depth);
        return ok_status();
    }
  }

  // Sample descriptions hold child boxes after fields whose length depends on
  // the kind: the reader reads the boxes that follow a visual entry's 78
  // bytes, or a sound entry's 28, 44 or 64 (by its version). Entries of other
  // kinds are searched at each place where boxes may start.
  Status sample_entries(const Box& stsd, uint32_t depth) {
    if (stsd.size() < 8) return ok_status();
    const uint32_t handler = track().handler;
    for (uint64_t at = stsd.payload + 8; at < stsd.end;) {
      ZANTHO_TRY(auto entry, read_box(at, stsd.end));
      if (!entry) break;
      if (!visited_.insert(entry->start).second) break;
      if (++boxes_ > limits_.max_boxes) return Error(fmt::format("it has more than {} boxes", limits_.max_boxes));
      std::vector<uint8_t> head(size_t(std::min<uint64_t>(entry->size(), 128)));
      ZANTHO_TRY(size_t got, read(entry->payload, head));
      const std::optional<uint64_t> fields = entry_fields(handler, std::span<const uint8_t>(head.data(), got));
      if (fields) {
        ZANTHO_CHECK(walk_if_boxes(entry->payload + *fields, entry->end, entry->type, depth + 1));
      } else {
        for (size_t k = 8; k + 8 <= got; k += 2) {
          if (starts_boxes(head.data() + k, entry->end - entry->payload - k))
            ZANTHO_CHECK(walk(entry->payload + k, entry->end, entry->type, depth + 1));
        }
      }
      at = entry->end;
    }
    return ok_status();
  }

  // The length of a sample entry's own fields, for the kinds whose layout is known.
  static std::optional<uint64_t> entry_fields(uint32_t handler, std::span<const uint8_t> head) {
    if (handler == box_type("vide")) return 78;
    if (handler != box_type("soun") || head.size() < 10) return std::nullopt;
    switch (uint32_t(head[8]) << 8 | head[9]) {
      case 0: return 28;
      case 1: return 44;
      case 2: return 64;
      default: return std::nullopt;
    }
  }

  // A table's fixed head. The reader takes a head that its box is too short
  // for from the bytes after the box (an empty table box then counts what
  // the next box's header says), so the walk does too: false only where the
  // file ends first.
  template <size_t N>
  Result<bool> head(const Box& box, std::array<uint8_t, N>& out) {
    ZANTHO_TRY(size_t got, read(box.payload, out));
    return got == N;
  }

  // A table that claims more entries than its box holds.
  Status claim(const Box& box, uint64_t head_bytes, uint64_t count, uint64_t entry_bytes) {
    const uint64_t room = box.size() > head_bytes ? box.size() - head_bytes : 0;
    if (sat_mul(count, entry_bytes) <= room) return ok_status();
    return Error(fmt::format("its {} table claims {} entries in {} bytes", type_name(box.type), count, room));
  }

  // For the tables the reader reads only as far as their boxes go, reserving
  // room for no more: the entries a box of this size holds, whatever its count
  // says.
  static uint64_t held(const Box& box, uint64_t head_bytes, uint64_t count, uint64_t entry_bytes) {
    const uint64_t room = box.size() > head_bytes ? box.size() - head_bytes : 0;
    return std::min(count, room / entry_bytes);
  }

  // The entry count of a table laid out as a version and flags, a count, then
  // entries of `entry` bytes each; refused when the box cannot hold them.
  Result<uint64_t> entry_count(const Box& box, uint64_t entry) {
    std::array<uint8_t, 8> h{};
    ZANTHO_TRY(bool whole, head(box, h));
    if (!whole) return Error(fmt::format("its {} table is cut short", type_name(box.type)));
    const uint64_t count = be32(h.data() + 4);
    ZANTHO_CHECK(claim(box, 8, count, entry));
    return count;
  }

  // Tables whose entries the reader keeps as they are: only their claim is checked.
  Status claims_of(const Box& box, uint64_t entry) {
    ZANTHO_CHECK(entry_count(box, entry));
    return ok_status();
  }

  // The reader keeps the sample groups that mark sync samples and random
  // access points, and the descriptions of sync groups, reserving room for
  // every entry they claim; it passes over the others whatever they claim
  // (ffmpeg 4 wrote AV1 group descriptions whose count field holds other
  // bytes). Bytes past the end of the file read as zeros, as the reader's do.
  Status sample_groups(const Box& box) {
    std::array<uint8_t, 16> h{};
    ZANTHO_CHECK(read(box.payload, h));
    const uint64_t head_bytes = h[0] == 1 ? 16 : 12;  // version 1 adds a parameter
    const uint32_t kind = be32(h.data() + 4);
    if (kind != box_type("sync") && kind != box_type("rap ")) return ok_status();
    return claim(box, head_bytes, be32(h.data() + head_bytes - 4), 8);
  }

  Status sample_group_kinds(const Box& box) {
    std::array<uint8_t, 16> h{};
    ZANTHO_CHECK(read(box.payload, h));
    const uint64_t head_bytes = h[0] >= 1 ? 16 : 12;  // a default length or index from version 1
    if (be32(h.data() + 4) != box_type("sync")) return ok_status();
    // A byte an entry, as the reader keeps them; no entry takes less.
    return claim(box, head_bytes, be32(h.data() + head_bytes - 4), 1);
  }

  // Calls f(entry) for each of `count` entries of `size` bytes from `at`,
  // until f returns false. The claim has been checked, or the count cut to
  // the box, so they are there.
  template <class F>
  Status each_entry(uint64_t at, uint64_t count, size_t size, F f) {
    const size_t per_block = std::max<size_t>(1, kBlockBytes / size);
    std::vector<uint8_t> block;
    for (uint64_t i = 0; i < count;) {
      const size_t n = size_t(std::min<uint64_t>(per_block, count - i));
      block.resize(n * size);
      ZANTHO_TRY(size_t got, read(at + i * size, block));
      if (got < block.size()) return Error("its tables are cut short");
      for (size_t k = 0; k < n; ++k)
        if (!f(block.data() + k * size)) return ok_status();
      i += n;
    }
    return ok_status();
  }

  Status sample_sizes(const Box& box) {
    std::array<uint8_t, 12> h{};
    ZANTHO_TRY(bool whole, head(box, h));
    if (!whole) return Error("its stsz table is cut short");
    const uint64_t constant = be32(h.data() + 4), count = be32(h.data() + 8);
    if (constant == 0) ZANTHO_CHECK(claim(box, 12, count, 4));
    Track& tr = track();
    tr.samples = sat_add(tr.samples, count);
    tr.constant_size = std::max(tr.constant_size, constant);
    return ok_status();
  }

  Status compact_sample_sizes(const Box& box) {
    std::array<uint8_t, 12> h{};
    ZANTHO_TRY(bool whole, head(box, h));
    if (!whole) return Error("its stz2 table is cut short");
    const uint64_t bits = h[7], count = be32(h.data() + 8);
    const uint64_t room = box.size() > 12 ? box.size() - 12 : 0;
    if (sat_mul(count, bits) > sat_mul(room, 8))
      return Error(fmt::format("its stz2 table claims {} entries in {} bytes", count, room));
    Track& tr = track();
    tr.samples = sat_add(tr.samples, count);
    return ok_status();
  }

  Status durations(const Box& box) {
    ZANTHO_TRY(const uint64_t count, entry_count(box, 8));
    Track& tr = track();
    tr.durations_seen = true;
    if (!tr.unit_durations) return ok_status();
    return each_entry(box.payload + 8, count, 8, [&](const uint8_t* e) {
      if (be32(e + 4) != 1) tr.unit_durations = false;
      return tr.unit_durations;
    });
  }

  Status chunk_runs(const Box& box) {
    ZANTHO_TRY(const uint64_t count, entry_count(box, 12));
    Track& tr = track();
    return each_entry(box.payload + 8, count, 12, [&](const uint8_t* e) {
      tr.max_samples_per_chunk = std::max<uint64_t>(tr.max_samples_per_chunk, be32(e + 4));
      return true;
    });
  }

  Status chunk_offsets(const Box& box, uint64_t entry) {
    ZANTHO_TRY(const uint64_t count, entry_count(box, entry));
    Track& tr = track();
    tr.chunks = sat_add(tr.chunks, count);
    return ok_status();
  }

  Status edit_list(const Box& box) {
    std::array<uint8_t, 8> h{};
    ZANTHO_TRY(bool whole, head(box, h));
    if (!whole) return ok_status();
    const bool wide = h[0] == 1;
    const size_t entry = wide ? 20 : 12;
    const uint64_t count = held(box, 8, be32(h.data() + 4), entry);
    Track& tr = track();
    return each_entry(box.payload + 8, count, entry, [&](const uint8_t* e) {
      // An empty edit (media time -1) shows nothing of the media.
      const bool empty = wide ? be64(e + 8) == UINT64_MAX : be32(e + 4) == UINT32_MAX;
      if (!empty) tr.edits = sat_add(tr.edits, 1);
      return true;
    });
  }

  Status track_run(const Box& box) {
    std::array<uint8_t, 8> h{};
    ZANTHO_TRY(bool whole, head(box, h));
    if (!whole) return Error("its trun table is cut short");
    const uint32_t flags = be32(h.data()) & 0xFFFFFF;
    const uint64_t count = be32(h.data() + 4);
    const uint64_t head_bytes = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
    const uint64_t per_sample = 4 * uint64_t(std::popcount(flags & 0xF00));
    if (per_sample > 0) ZANTHO_CHECK(claim(box, head_bytes, count, per_sample));
    fragment_samples_ = sat_add(fragment_samples_, count);
    return ok_status();
  }

  Status aux_info_sizes(const Box& box) {
    std::array<uint8_t, 17> h{};
    ZANTHO_TRY(size_t got, read(box.payload, h));
    const uint64_t head_bytes = (got >= 4 && (h[3] & 1)) ? 17 : 9;
    if (got < head_bytes) return Error("its saiz table is cut short");
    const uint64_t default_size = h[head_bytes - 5], count = be32(h.data() + head_bytes - 4);
    if (default_size == 0) ZANTHO_CHECK(claim(box, head_bytes, count, 1));
    fragment_samples_ = sat_add(fragment_samples_, count);
    return ok_status();
  }

  Status sample_encryption(const Box& box) {
    std::array<uint8_t, 8> h{};
    ZANTHO_TRY(bool whole, head(box, h));
    if (!whole) return Error("its senc table is cut short");
    fragment_samples_ = sat_add(fragment_samples_, be32(h.data() + 4));
    return ok_status();
  }

  void add_fragment_offset(uint64_t at) {
    if (at < len_ && !visited_.count(at)) fragment_offsets_.push_back(at);
  }

  Status segment_index(const Box& box) {
    std::array<uint8_t, 32> h{};
    const uint64_t avail = std::min<uint64_t>(box.size(), h.size());
    ZANTHO_TRY(size_t got, read(box.payload, std::span<uint8_t>(h.data(), size_t(avail))));
    const bool wide = got > 0 && h[0] == 1;
    const uint64_t head_bytes = wide ? 32 : 24;
    if (got < head_bytes) return ok_status();
    const uint64_t first = wide ? be64(h.data() + 20) : be32(h.data() + 16);
    const uint64_t count = held(box, head_bytes, uint64_t(h[head_bytes - 2]) << 8 | h[head_bytes - 1], 12);
    uint64_t at = sat_add(box.end, first);
    return each_entry(box.payload + head_bytes, count, 12, [&](const uint8_t* e) {
      add_fragment_offset(at);
      at = sat_add(at, be32(e) & 0x7FFFFFFF);
      return true;
    });
  }

  Status fragment_random_access(const Box& box) {
    std::array<uint8_t, 16> h{};
    ZANTHO_TRY(bool whole, head(box, h));
    if (!whole) return ok_status();
    const bool wide = h[0] == 1;
    const uint32_t sizes = be32(h.data() + 8);
    const size_t entry = (wide ? 16 : 8) + ((sizes >> 4 & 3) + 1) + ((sizes >> 2 & 3) + 1) + ((sizes & 3) + 1);
    const uint64_t count = held(box, 16, be32(h.data() + 12), entry);
    return each_entry(box.payload + 16, count, entry, [&](const uint8_t* e) {
      add_fragment_offset(wide ? be64(e + 8) : be32(e + 4));
      return true;
    });
  }

  Status judge() const {
    if (track_boxes_ > limits_.max_tracks)
      return Error(fmt::format("it has {} tracks, more than the {} that are read", track_boxes_, limits_.max_tracks));
    // The reader's memory follows its index entries, not the bytes the samples
    // declare: a file cut short, or sound whose samples take less than a byte,
    // plays what it holds.
    uint64_t entries = 0, most_edits = 1;
    for (const Track& tr : tracks_) {
      entries = sat_add(entries, tr.index_entries());
      most_edits = std::max(most_edits, tr.edits);
    }
    entries = sat_add(entries, sat_mul(fragment_samples_, most_edits));
    const uint64_t limit = std::min(len_, limits_.max_index_entries);
    if (entries > limit)
      return Error(fmt::format("its sample index would take {} entries, more than the {} allowed for it", entries,
                               limit));
    return ok_status();
  }

  const ReadAt& read_at_;
  const uint64_t len_;
  const Mp4IndexLimits limits_;
  std::vector<Track> tracks_;
  uint32_t track_boxes_ = 0;
  uint64_t fragment_samples_ = 0;
  uint32_t boxes_ = 0;
  std::unordered_set<uint64_t> visited_;
  std::vector<uint64_t> fragment_offsets_;
};

}  // namespace

Status check_mp4_index(const ReadAt& read_at, uint64_t file_len, const Mp4IndexLimits& limits) {
  return IndexWalk(read_at, file_len, limits).run();
}

}  // namespace zantho::platform
