// VC-1 sequence headers: WMV3 STRUCT_C and the WVC1 sequence and entry-point
// headers, with the start-code search and emulation-prevention removal.
#include "vc1/header_bits.hpp"
#include "wmv/vc1_decoder.hpp"

namespace zantho::wmv::vc1 {

using codec::BitReader;

// Returns a label for each Profile; any other value falls through to "?".
const char* profile_name(Profile p) {
  switch (p) {
    case Profile::Simple: return "Simple";
    case Profile::Main: return "Main";
    case Profile::Advanced: return "Advanced";
  }
  return "?";
}

// The first byte gives the profile in its top two bits (0 Simple, 1 Main, 2 and 3 refused), then
// the Y411 bit (refused), the sprite flag and FRMRTQ.
Expected<SequenceHeader> SequenceHeader::parse(std::span<const uint8_t> data) {
  // Without sprites and with RES_FASTTX set, the fields fill exactly these 32 bits: 7 from byte 0,
  // BITRTQ 5, twelve 1-bit flags, DQUANT 2, MAXBFRAMES 3, QUANTIZER 2 and RES_RTM_FLAG 1. Sprite
  // fields and the fasttx payload read further and fail through need_bits when absent.
  if (data.size() < 4) return DecoderError::invalid("VC-1 sequence header too short");
  SequenceHeader s;
  const uint8_t b0 = data[0];
  const unsigned profile = b0 >> 6;
  if (profile == 2) return DecoderError::unsupported("WMV3 Complex profile is not supported by the native decoder");
  if (profile == 3) return DecoderError::unsupported("VC-1 Advanced profile is not WMV3 Simple/Main syntax");
  s.profile = profile == 0 ? Profile::Simple : Profile::Main;
  if (b0 & 0x20) return DecoderError::unsupported("VC-1 old interlaced Y411 mode is unsupported");
  s.res_sprite = (b0 & 0x10) != 0;
  // FRMRTQ 5 maps to 24000/1001 and 6 to 24/1; every other value falls back to 30/1.
  const unsigned frmrtq = (b0 >> 1) & 7;
  if (frmrtq == 5) {
    s.frame_rate_num = 24000;
    s.frame_rate_den = 1001;
  } else if (frmrtq == 6) {
    s.frame_rate_num = 24;
    s.frame_rate_den = 1;
  } else {
    s.frame_rate_num = 30;
    s.frame_rate_den = 1;
  }
  // Reading starts at bit 7, the low bit of byte 0, right after profile (2), Y411 (1), sprite (1)
  // and FRMRTQ (3).
  BitReader br(data, 7);
  VC1_GET(bitrtq, need_bits(br, 5, "BITRTQ_POSTPROC"));
  (void)bitrtq;
  VC1_GET(loop_filter, need_bit(br, "LOOPFILTER"));
  VC1_GET(res_x8, need_bit(br, "RES_X8"));
  VC1_GET(multires, need_bit(br, "MULTIRES"));
  VC1_GET(res_fasttx, need_bit(br, "RES_FASTTX"));
  VC1_GET(fast_uvmc, need_bit(br, "FASTUVMC"));
  VC1_GET(extended_mv, need_bit(br, "EXTENDED_MV"));
  VC1_GET(dquant, need_bits(br, 2, "DQUANT"));
  VC1_GET(vstransform, need_bit(br, "VSTRANSFORM"));
  VC1_GET(transtab, need_bit(br, "RES_TRANSTAB"));
  if (transtab) return DecoderError::invalid("VC-1 reserved RES_TRANSTAB bit is set");
  VC1_GET(overlap, need_bit(br, "OVERLAP"));
  VC1_GET(syncmarker, need_bit(br, "SYNCMARKER"));
  VC1_GET(rangered, need_bit(br, "RANGERED"));
  VC1_GET(maxb, need_bits(br, 3, "MAXBFRAMES"));
  VC1_GET(quantizer, need_bits(br, 2, "QUANTIZER"));
  VC1_GET(finterp, need_bit(br, "FINTERPFLAG"));
  s.loop_filter = loop_filter;
  s.res_x8 = res_x8;
  s.multires = multires;
  s.res_fasttx = res_fasttx;
  s.fast_uvmc = fast_uvmc;
  s.extended_mv = extended_mv;
  s.dquant = uint8_t(dquant);
  s.vstransform = vstransform;
  s.overlap = overlap;
  s.syncmarker = syncmarker;
  s.rangered = rangered;
  s.max_b_frames = uint8_t(maxb);
  s.quantizer = uint8_t(quantizer);
  s.finterpflag = finterp;
  // Sprite dimensions, rate and slice are read only to advance. SPRITE_DC is refused. There is no
  // RES_RTM_FLAG in this layout, so it is set false.
  if (s.res_sprite) {
    VC1_GET(sw, need_bits(br, 11, "SPRITE_WIDTH"));
    VC1_GET(sh, need_bits(br, 11, "SPRITE_HEIGHT"));
    VC1_GET(sr, need_bits(br, 5, "SPRITE_RATE"));
    VC1_GET(sx8, need_bit(br, "SPRITE_X8"));
    VC1_GET(sdc, need_bit(br, "SPRITE_DC"));
    (void)sw, (void)sh, (void)sr, (void)sx8;
    if (sdc) return DecoderError::unsupported("VC-1 sprite DC coding is unsupported");
    VC1_GET(ss, need_bits(br, 3, "SPRITE_SLICE"));
    (void)ss;
    s.res_rtm_flag = false;
  } else {
    VC1_GET(rtm, need_bit(br, "RES_RTM_FLAG"));
    s.res_rtm_flag = rtm;
  }
  // A cleared RES_FASTTX is followed by a 16-bit payload that is skipped.
  if (!s.res_fasttx) {
    VC1_GET(payload, need_bits(br, 16, "RES_FASTTX_PAYLOAD"));
    (void)payload;
  }
  return s;
}

// Returns the first 00 00 01 prefix at or after from whose type byte still lies inside data, so
// any returned p satisfies p + 3 < size. Buffers of 3 bytes or fewer, or a from within 3 bytes of
// the end, give nullopt.
std::optional<size_t> find_vc1_marker(std::span<const uint8_t> data, size_t from) {
  const size_t n = data.size();
  if (n <= 3 || from + 3 >= n) return std::nullopt;
  for (size_t p = from; p + 3 < n; ++p)
    if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1) return p;
  return std::nullopt;
}

// A 0x03 is dropped when the two input bytes before it are 00 00 and the byte after it is 0..3.
// That next byte is copied without being tested itself, so 00 00 03 01 becomes 00 00 01. The test
// looks at input bytes rather than output bytes, a trailing 03 is kept, and inputs under 4 bytes
// are returned unchanged.
std::vector<uint8_t> vc1_unescape_buffer(std::span<const uint8_t> data) {
  const size_t n = data.size();
  if (n < 4) return std::vector<uint8_t>(data.begin(), data.end());
  std::vector<uint8_t> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (data[i] == 3 && i >= 2 && data[i - 2] == 0 && data[i - 1] == 0 && i + 1 < n && data[i + 1] <= 3) {
      out.push_back(data[i + 1]);
      ++i;
      continue;
    }
    out.push_back(data[i]);
  }
  return out;
}

// Expects a header that already holds the sequence fields, because the number of HRD_FULL bytes
// comes from hrd_num_leaky_buckets. The seven flags sit in bits 7..1 of the first byte, and DQUANT
// starts at bit 7, the low bit of that byte.
Status SequenceHeader::apply_wvc1_entry_point(std::span<const uint8_t> payload) {
  if (payload.empty()) return truncated("BROKEN_LINK");
  // Parsed into a copy: a payload cut short leaves the header as it was.
  SequenceHeader s = *this;
  const uint8_t b0 = payload[0];
  s.broken_link = b0 & 0x80;
  s.closed_entry = b0 & 0x40;
  s.panscan_flag = b0 & 0x20;
  s.refdist_flag = b0 & 0x10;
  s.loop_filter = b0 & 0x08;
  s.fast_uvmc = b0 & 0x04;
  s.extended_mv = b0 & 0x02;
  BitReader br(payload, 7);
  VC1_GET(dquant, need_bits(br, 2, "DQUANT"));
  VC1_GET(vst, need_bit(br, "VSTRANSFORM"));
  VC1_GET(overlap, need_bit(br, "OVERLAP"));
  VC1_GET(quantizer, need_bits(br, 2, "QUANTIZER"));
  s.dquant = uint8_t(dquant);
  s.vstransform = vst;
  s.overlap = overlap;
  s.quantizer = uint8_t(quantizer);
  for (unsigned i = 0; i < s.hrd_num_leaky_buckets; ++i) {
    VC1_GET(full, need_bits(br, 8, "HRD_FULL"));
    (void)full;
  }
  VC1_GET(coded_size, need_bit(br, "CODED_SIZE_FLAG"));
  if (coded_size) {
    VC1_GET(w, need_bits(br, 12, "CODED_WIDTH"));
    VC1_GET(h, need_bits(br, 12, "CODED_HEIGHT"));
    // Sizes are stored as half the size minus one: a CODED_WIDTH of 959 gives 2 * 959 + 2 = 1920.
    s.coded_width = 2 * w + 2;
    s.coded_height = 2 * h + 2;
  }
  s.extended_dmv = false;
  if (s.extended_mv) {
    VC1_GET(edmv, need_bit(br, "EXTENDED_DMV"));
    s.extended_dmv = edmv;
  }
  VC1_GET(mapy_flag, need_bit(br, "RANGE_MAPY_FLAG"));
  // Each range map is cleared before its flag is read, so an entry point without one removes a map
  // left by an earlier entry point.
  s.range_mapy.reset();
  if (mapy_flag) {
    VC1_GET(mapy, need_bits(br, 3, "RANGE_MAPY"));
    s.range_mapy = uint8_t(mapy);
  }
  VC1_GET(mapuv_flag, need_bit(br, "RANGE_MAPUV_FLAG"));
  s.range_mapuv.reset();
  if (mapuv_flag) {
    VC1_GET(mapuv, need_bits(br, 3, "RANGE_MAPUV"));
    s.range_mapuv = uint8_t(mapuv);
  }
  *this = s;
  return Ok{};
}

// Scans for a sequence header unit (type 0x0F) and an entry-point unit (type 0x0E). Each unit runs
// from after its 4-byte start code to the next start code or the end, and is unescaped before use.
// A later unit of a type replaces an earlier one, and empty units are skipped. The entry point is
// applied last, so its fields override those set here.
Expected<SequenceHeader> SequenceHeader::parse_wvc1(std::span<const uint8_t> extradata) {
  std::optional<std::vector<uint8_t>> seq_unit, entry_unit;
  size_t pos = 0;
  while (auto m = find_vc1_marker(extradata, pos)) {
    const uint8_t type = extradata[*m + 3];
    const size_t start = *m + 4;
    auto next = find_vc1_marker(extradata, start);
    const size_t end = next ? *next : extradata.size();
    if (end > start) {
      auto payload = vc1_unescape_buffer(extradata.subspan(start, end - start));
      if (type == 0x0F) seq_unit = std::move(payload);
      else if (type == 0x0E) entry_unit = std::move(payload);
    }
    // The scan resumes at the next marker, so every unit is visited once.
    if (!next) break;
    pos = *next;
  }
  if (!seq_unit) return DecoderError::invalid("WVC1 extradata has no VC-1 sequence header");
  if (!entry_unit) return DecoderError::invalid("WVC1 extradata has no VC-1 entry point");
  const auto& sq = *seq_unit;
  if (sq.empty()) return truncated("PROFILE");
  SequenceHeader s;
  // Byte 0 holds PROFILE in its top two bits (only 3 passes these checks), LEVEL in the next three
  // (0..4 accepted) and the chroma format in the next two (only 1, 4:2:0, accepted).
  const unsigned profile = sq[0] >> 6;
  if (profile < 2)
    return DecoderError::invalid(std::string("WVC1 sequence header is not Advanced Profile: ") +
                                 profile_name(profile == 0 ? Profile::Simple : Profile::Main));
  if (profile == 2) return DecoderError::unsupported("WVC1 Complex profile is unsupported");
  s.profile = Profile::Advanced;
  s.level = (sq[0] >> 3) & 7;
  if (s.level > 4) return DecoderError::invalid("VC-1 Advanced reserved LEVEL " + std::to_string(s.level));
  const unsigned chroma = (sq[0] >> 1) & 3;
  if (chroma != 1)
    return DecoderError::unsupported("VC-1 Advanced chroma format " + std::to_string(chroma) +
                                     " (only 4:2:0 is supported)");
  // Those 7 bits are consumed, so FRMRTQ_POSTPROC starts at the low bit of byte 0.
  BitReader br(sq, 7);
  VC1_GET(frmrtq, need_bits(br, 3, "FRMRTQ_POSTPROC"));
  VC1_GET(bitrtq, need_bits(br, 5, "BITRTQ_POSTPROC"));
  (void)frmrtq, (void)bitrtq;
  VC1_GET(postproc, need_bit(br, "POSTPROCFLAG"));
  VC1_GET(mcw, need_bits(br, 12, "MAX_CODED_WIDTH"));
  VC1_GET(mch, need_bits(br, 12, "MAX_CODED_HEIGHT"));
  VC1_GET(pulldown, need_bit(br, "PULLDOWN"));
  VC1_GET(interlace, need_bit(br, "INTERLACE"));
  VC1_GET(tfcntr, need_bit(br, "TFCNTRFLAG"));
  VC1_GET(finterp, need_bit(br, "FINTERPFLAG"));
  VC1_GET(reserved, need_bit(br, "ADV_RESERVED"));
  (void)reserved;
  VC1_GET(psf, need_bit(br, "PSF"));
  if (psf) return DecoderError::unsupported("VC-1 Progressive Segmented Frame mode is unsupported");
  s.postprocflag = postproc;
  // MAX_CODED sizes use the same 2 * value + 2 coding as the entry point. Display size defaults to
  // coded size, and the frame rate stays 0/1 unless DISPLAY_EXT supplies one.
  s.coded_width = 2 * mcw + 2;
  s.coded_height = 2 * mch + 2;
  s.pulldown = pulldown;
  s.interlace = interlace;
  s.tfcntrflag = tfcntr;
  s.finterpflag = finterp;
  s.display_width = s.coded_width;
  s.display_height = s.coded_height;
  s.frame_rate_num = 0;
  s.frame_rate_den = 1;
  VC1_GET(display_ext, need_bit(br, "DISPLAY_EXT"));
  if (display_ext) {
    VC1_GET(dw, need_bits(br, 14, "DISP_HORIZ_SIZE"));
    VC1_GET(dh, need_bits(br, 14, "DISP_VERT_SIZE"));
    // Display sizes are stored minus one.
    s.display_width = dw + 1;
    s.display_height = dh + 1;
    VC1_GET(ar_flag, need_bit(br, "ASPECT_RATIO_FLAG"));
    if (ar_flag) {
      VC1_GET(ar, need_bits(br, 4, "ASPECT_RATIO"));
      if (ar == 15) {
        VC1_GET(ah, need_bits(br, 8, "ASPECT_HORIZ_SIZE"));
        VC1_GET(av, need_bits(br, 8, "ASPECT_VERT_SIZE"));
        (void)ah, (void)av;
      }
    }
    VC1_GET(fr_flag, need_bit(br, "FRAMERATE_FLAG"));
    if (fr_flag) {
      VC1_GET(ind, need_bit(br, "FRAMERATEIND"));
      // FRAMERATEIND 1 gives (FRAMERATEEXP + 1) / 32, e.g. 799 gives 800/32 = 25 fps. Otherwise
      // FRAMERATENR 1..7 picks a base rate and FRAMERATEDR 1 or 2 picks /1000 or /1001, e.g. NR 3
      // with DR 2 gives 30000/1001. Values outside those ranges leave the rate at 0/1.
      if (ind) {
        VC1_GET(exp, need_bits(br, 16, "FRAMERATEEXP"));
        s.frame_rate_num = exp + 1;
        s.frame_rate_den = 32;
      } else {
        VC1_GET(nr, need_bits(br, 8, "FRAMERATENR"));
        VC1_GET(dr, need_bits(br, 4, "FRAMERATEDR"));
        static constexpr uint32_t kRates[] = {24, 25, 30, 50, 60, 48, 72};
        if (nr >= 1 && nr <= 7 && dr >= 1 && dr <= 2) {
          s.frame_rate_num = kRates[nr - 1] * 1000;
          s.frame_rate_den = dr == 1 ? 1000 : 1001;
        }
      }
    }
    VC1_GET(color_flag, need_bit(br, "COLOR_FORMAT_FLAG"));
    if (color_flag) {
      VC1_GET(prim, need_bits(br, 8, "COLOR_PRIM"));
      VC1_GET(transfer, need_bits(br, 8, "TRANSFER_CHAR"));
      VC1_GET(matrix, need_bits(br, 8, "MATRIX_COEF"));
      (void)prim, (void)transfer;
      s.matrix = codec::colour_matrix_from_code(matrix);
    }
  }
  VC1_GET(hrd, need_bit(br, "HRD_PARAM_FLAG"));
  if (hrd) {
    VC1_GET(buckets, need_bits(br, 5, "HRD_NUM_LEAKY_BUCKETS"));
    VC1_GET(rate_exp, need_bits(br, 4, "BIT_RATE_EXPONENT"));
    VC1_GET(buf_exp, need_bits(br, 4, "BUFFER_SIZE_EXPONENT"));
    (void)rate_exp, (void)buf_exp;
    for (unsigned i = 0; i < buckets; ++i) {
      VC1_GET(r, need_bits(br, 16, "HRD_RATE"));
      VC1_GET(b, need_bits(br, 16, "HRD_BUFFER"));
      (void)r, (void)b;
    }
    // The bucket count is stored because apply_wvc1_entry_point reads one HRD_FULL byte per
    // bucket.
    s.hrd_num_leaky_buckets = uint8_t(buckets);
  }
  // The Advanced headers read here hold none of these three fields, so they get fixed values; the
  // entry point then replaces quantizer with its own QUANTIZER.
  s.max_b_frames = 7;
  s.quantizer = 0;
  s.res_rtm_flag = true;
  CODEC_TRY(s.apply_wvc1_entry_point(*entry_unit));
  return s;
}

}  // namespace zantho::wmv::vc1
