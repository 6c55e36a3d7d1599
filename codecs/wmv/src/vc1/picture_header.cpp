// VC-1 picture headers (Simple/Main and Advanced progressive).
#include "vc1/bitplane.hpp"
#include "vc1/header_bits.hpp"
#include "wmv/vc1_decoder.hpp"

namespace zantho::wmv::vc1 {

using codec::BitReader;

// Returns a short label for each FrameType for use in messages; a value outside the five
// enumerators falls through the switch to "?".
const char* frame_type_name(FrameType t) {
  switch (t) {
    case FrameType::I: return "I";
    case FrameType::P: return "P";
    case FrameType::B: return "B";
    case FrameType::BI: return "BI";
    case FrameType::Skipped: return "Skipped";
  }
  return "?";
}

namespace {

// PQINDEX to PQUANT with the implicit quantizer.
constexpr uint8_t kImplicitPquant[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  6,  7,  8,  9,  10, 11, 12,
                                         13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 29, 31};

// BFRACTION fractions by index 0..20.
constexpr uint8_t kBfraction[21][2] = {{1, 2}, {1, 3}, {2, 3}, {1, 4}, {3, 4}, {1, 5}, {2, 5},
                                       {3, 5}, {4, 5}, {1, 6}, {5, 6}, {1, 7}, {2, 7}, {3, 7},
                                       {4, 7}, {5, 7}, {6, 7}, {1, 8}, {3, 8}, {5, 8}, {7, 8}};

// Decodes one mb_w by mb_h macroblock bitplane and reports its raw flag through raw. Only a
// non-raw plane is moved into plane, so in raw mode plane keeps whatever it held before. Any
// decode failure becomes an invalid-data error carrying the given message.
Status read_bitplane(BitReader& br, uint32_t mb_w, uint32_t mb_h, std::vector<uint8_t>& plane, bool& raw,
                     const char* error) {
  auto bp = Bitplane::decode(br, mb_w, mb_h);
  if (!bp) return DecoderError::invalid(error);
  raw = bp->raw;
  if (!raw) plane = std::move(bp->plane);
  return Ok{};
}

// Reads a 3-bit code, and when that code is 7 it reads 4 more bits, giving an index of 0..6 or
// 7..22. Indices 0..20 take a numerator and denominator from kBfraction (index 0 gives 1/2). Index
// 21 is rejected. Index 22 turns the picture into BI with fraction 0/1, and later steps see that
// change through h.type.
Status parse_bfraction(BitReader& br, PictureHeader& h) {
  VC1_GET(v, need_bits(br, 3, "BFRACTION"));
  uint32_t index = v;
  if (v == 7) {
    VC1_GET(ext, need_bits(br, 4, "BFRACTION_EXT"));
    // Example: code 7 followed by extension 15 gives index 22, the BI case; extension 14 gives 21,
    // the rejected one.
    index = 7 + ext;
  }
  if (index == 21) return DecoderError::invalid("invalid VC-1 BFRACTION");
  if (index == 22) {
    h.type = FrameType::BI;
    h.bfraction_num = 0;
    h.bfraction_den = 1;
  } else {
    h.bfraction_num = kBfraction[index][0];
    h.bfraction_den = kBfraction[index][1];
  }
  return Ok{};
}

// Reads the 5-bit PQINDEX, rejecting zero, so a table lookup always uses index 1..31. With
// sequence QUANTIZER 0, PQUANT comes from kImplicitPquant; with any other mode PQUANT equals
// PQINDEX.
Status parse_quantizer(BitReader& br, const SequenceHeader& seq, PictureHeader& h) {
  VC1_GET(pqindex, need_bits(br, 5, "PQINDEX"));
  if (pqindex == 0) return DecoderError::invalid("VC-1 PQINDEX is zero");
  h.pqindex = uint8_t(pqindex);
  h.pquant = seq.quantizer == 0 ? kImplicitPquant[pqindex] : uint8_t(pqindex);
  // HALFQP is present only for PQINDEX 1..8; for larger indices halfqp keeps its default.
  if (pqindex <= 8) {
    VC1_GET(half, need_bit(br, "HALFQP"));
    h.halfqp = half;
  }
  // Quantizer mode 0 makes the picture uniform exactly when PQINDEX is at most 8, mode 1 reads an
  // explicit bit, mode 2 forces non-uniform and mode 3 forces uniform.
  switch (seq.quantizer) {
    case 0: h.uniform_quant = pqindex <= 8; break;
    case 1: {
      VC1_GET(u, need_bit(br, "PQUANTIZER"));
      h.uniform_quant = u;
      break;
    }
    case 2: h.uniform_quant = false; break;
    default: h.uniform_quant = true; break;
  }
  return Ok{};
}

}  // namespace

// With DQUANT 2 only PQDIFF/ABSPQ follow. Otherwise DQUANTFRM gates everything: DQPROFILE 1 or 2
// adds a 2-bit edge, profile 3 adds DQBILEVEL, and every path that reaches the end reads the
// alternative quantizer through alt. Each caller runs this after parse_quantizer, so h.pquant is
// already set when alt adds to it.
Status parse_dquant(BitReader& br, uint8_t dquant, PictureHeader& h) {
  auto alt = [&]() -> Status {
    VC1_GET(pqdiff, need_bits(br, 3, "PQDIFF"));
    // PQDIFF 7 escapes to a 5-bit absolute ABSPQ; other values are offsets from PQUANT, e.g.
    // PQUANT 5 and PQDIFF 2 give ALTPQUANT 8.
    if (pqdiff == 7) {
      VC1_GET(abspq, need_bits(br, 5, "ABSPQ"));
      h.altpquant = uint8_t(abspq);
    } else {
      h.altpquant = uint8_t(h.pquant + pqdiff + 1);
    }
    return Ok{};
  };
  if (dquant == 2) return alt();
  VC1_GET(frm, need_bit(br, "DQUANTFRM"));
  h.dquantfrm = frm;
  if (!frm) return Ok{};
  VC1_GET(profile, need_bits(br, 2, "DQPROFILE"));
  h.dqprofile = uint8_t(profile);
  if (profile == 1 || profile == 2) {
    VC1_GET(edge, need_bits(br, 2, "DQSBEDGE"));
    h.dqedge = uint8_t(edge);
  } else if (profile == 3) {
    VC1_GET(bilevel, need_bit(br, "DQBILEVEL"));
    h.dqbilevel = bilevel;
    // A profile-3 picture without bilevel carries no alternative quantizer, so altpquant is
    // cleared to 0 and halfqp is reset before returning.
    if (!bilevel) {
      h.altpquant = 0;
      h.halfqp = false;
      return Ok{};
    }
  }
  return alt();
}

namespace {

// The Low tables are used when PQUANT is at most 12 and the High tables above that. The Mode2
// tables map MVMODE2 after an Intensity code and contain no Intensity entry, so mvmode_eff never
// ends up as Intensity.
constexpr MvMode kModeLow[5] = {MvMode::Quarter, MvMode::Mixed, MvMode::HalfBicubic, MvMode::Intensity,
                                MvMode::HalfBilinear};
constexpr MvMode kModeHigh[5] = {MvMode::HalfBilinear, MvMode::Quarter, MvMode::HalfBicubic, MvMode::Intensity,
                                 MvMode::Mixed};
constexpr MvMode kMode2Low[4] = {MvMode::Quarter, MvMode::Mixed, MvMode::HalfBicubic, MvMode::HalfBilinear};
constexpr MvMode kMode2High[4] = {MvMode::HalfBilinear, MvMode::Quarter, MvMode::HalfBicubic, MvMode::Mixed};

// With VSTRANSFORM, a set TTMBF is followed by a 2-bit TTFRM mapped through {0, 3, 6, 7}. These
// are the type codes apply_idct takes for 8x8, two 8x4, two 4x8 and four 4x4 transforms. A cleared
// TTMBF, or no VSTRANSFORM at all, leaves ttfrm at 0.
Status parse_transform_type(BitReader& br, const SequenceHeader& seq, PictureHeader& h) {
  if (seq.vstransform) {
    VC1_GET(ttmbf, need_bit(br, "TTMBF"));
    h.ttmbf = ttmbf;
    h.ttfrm = 0;
    if (ttmbf) {
      VC1_GET(tt, need_bits(br, 2, "TTFRM"));
      static constexpr uint8_t kTtfrm[4] = {0, 3, 6, 7};
      h.ttfrm = kTtfrm[tt];
    }
  } else {
    h.ttmbf = true;
    h.ttfrm = 0;
  }
  return Ok{};
}

// MVMODE is chosen by the PQUANT split. An Intensity code adds MVMODE2 and 6-bit LUMSCALE and
// LUMSHIFT. mvmode_eff holds the mode used for prediction, which is the MVMODE2 result under
// intensity compensation. Bitplanes, table selectors, DQUANT and the transform type then follow in
// this fixed order.
Status parse_p_block(BitReader& br, const SequenceHeader& seq, PictureHeader& h, uint32_t mb_w, uint32_t mb_h) {
  const bool low = h.pquant <= 12;
  VC1_GET(m, read_unary(br, true, 4, "MVMODE"));
  h.mvmode = low ? kModeLow[m] : kModeHigh[m];
  h.mvmode_eff = h.mvmode;
  if (h.mvmode == MvMode::Intensity) {
    VC1_GET(m2, read_unary(br, true, 3, "MVMODE2"));
    h.mvmode_eff = low ? kMode2Low[m2] : kMode2High[m2];
    VC1_GET(scale, need_bits(br, 6, "LUMSCALE"));
    VC1_GET(shift, need_bits(br, 6, "LUMSHIFT"));
    h.lumscale = uint8_t(scale);
    h.lumshift = uint8_t(shift);
  }
  // The MVTYPE bitplane is present only when the effective mode is Mixed, including Mixed reached
  // through MVMODE2.
  if (h.mvmode_eff == MvMode::Mixed)
    CODEC_TRY(read_bitplane(br, mb_w, mb_h, h.mvtype_plane, h.mvtype_raw, "invalid VC-1 MVTYPE bitplane"));
  CODEC_TRY(read_bitplane(br, mb_w, mb_h, h.skip_plane, h.skip_raw, "invalid VC-1 SKIPMB bitplane"));
  VC1_GET(mvtab, need_bits(br, 2, "MVTAB"));
  VC1_GET(cbptab, need_bits(br, 2, "CBPTAB"));
  h.mvtab = uint8_t(mvtab);
  h.cbptab = uint8_t(cbptab);
  if (seq.dquant) CODEC_TRY(parse_dquant(br, seq.dquant, h));
  return parse_transform_type(br, seq, h);
}

// B pictures have a one-bit MV mode (1 Quarter, 0 HalfBilinear) with no intensity compensation,
// and a DIRECTMB bitplane where P has MVTYPE. The rest follows the P layout.
Status parse_b_block(BitReader& br, const SequenceHeader& seq, PictureHeader& h, uint32_t mb_w, uint32_t mb_h) {
  VC1_GET(m, need_bit(br, "MVMODE_B"));
  h.mvmode = m ? MvMode::Quarter : MvMode::HalfBilinear;
  h.mvmode_eff = h.mvmode;
  CODEC_TRY(read_bitplane(br, mb_w, mb_h, h.direct_plane, h.direct_raw, "invalid VC-1 DIRECTMB bitplane"));
  CODEC_TRY(read_bitplane(br, mb_w, mb_h, h.skip_plane, h.skip_raw, "invalid VC-1 SKIPMB bitplane"));
  VC1_GET(mvtab, need_bits(br, 2, "MVTAB"));
  VC1_GET(cbptab, need_bits(br, 2, "CBPTAB"));
  h.mvtab = uint8_t(mvtab);
  h.cbptab = uint8_t(cbptab);
  if (seq.dquant) CODEC_TRY(parse_dquant(br, seq.dquant, h));
  return parse_transform_type(br, seq, h);
}

Status parse_ac_tables(BitReader& br, PictureHeader& h) {
  VC1_GET(ac, decode012(br, "TRANSACFRM"));
  h.transacfrm = uint8_t(ac);
  h.transacfrm2 = h.transacfrm;
  if (h.type == FrameType::I || h.type == FrameType::BI) {
    VC1_GET(ac2, decode012(br, "TRANSACFRM2"));
    h.transacfrm2 = uint8_t(ac2);
  }
  VC1_GET(dc, need_bit(br, "DCTAB"));
  h.transdctab = dc;
  return Ok{};
}

// Its layout depends on sequence flags: an optional INTERPFRM and a 2-bit FRMCNT (both read and
// dropped), an optional RANGEREDFRM, then PTYPE. The picture type is fixed before any
// type-dependent field is read. An empty buffer fails with the name of the first field expected.
Expected<PictureHeader> parse_simple_main(std::span<const uint8_t> data, const SequenceHeader& seq,
                                          PictureHeader h, uint32_t mb_w, uint32_t mb_h) {
  if (data.empty()) return truncated(seq.finterpflag ? "INTERPFRM" : "FRMCNT");
  BitReader br(data);
  if (seq.finterpflag) CODEC_TRY(need_bit(br, "INTERPFRM"));
  CODEC_TRY(need_bits(br, 2, "FRMCNT"));
  if (seq.rangered) {
    VC1_GET(rr, need_bit(br, "RANGEREDFRM"));
    h.rangeredfrm = rr;
  }
  // A PTYPE bit of 1 means P. Otherwise, when the sequence allows B frames, a second bit gives I
  // (1) or B (0). With MAXBFRAMES 0, the single 0 bit means I.
  VC1_GET(p, need_bit(br, "PTYPE"));
  if (p) {
    h.type = FrameType::P;
  } else if (seq.max_b_frames > 0) {
    VC1_GET(i, need_bit(br, "PTYPE"));
    h.type = i ? FrameType::I : FrameType::B;
  } else {
    h.type = FrameType::I;
  }
  // BFRACTION can change B into BI, so the BF check on the next line sees that BI too.
  if (h.type == FrameType::B) CODEC_TRY(parse_bfraction(br, h));
  if (h.type == FrameType::I || h.type == FrameType::BI) CODEC_TRY(need_bits(br, 7, "BF"));
  CODEC_TRY(parse_quantizer(br, seq, h));
  if (seq.extended_mv) {
    VC1_GET(r, read_unary(br, false, 3, "MVRANGE"));
    h.mvrange = uint8_t(r);
  }
  // B pictures carry no RESPIC; any non-zero RESPIC is refused, as is an X8-coded intra picture
  // below.
  if (seq.multires && h.type != FrameType::B) {
    VC1_GET(respic, need_bits(br, 2, "RESPIC"));
    if (respic != 0) return DecoderError::unsupported("VC-1 multi-resolution pictures (RESPIC " +
                                                      std::to_string(respic) + ")");
  }
  if (seq.res_x8 && (h.type == FrameType::I || h.type == FrameType::BI)) {
    VC1_GET(x8, need_bit(br, "X8_TYPE"));
    if (x8) return DecoderError::unsupported("VC-1 X8 intra coding");
  }
  if (h.type == FrameType::P) CODEC_TRY(parse_p_block(br, seq, h, mb_w, mb_h));
  if (h.type == FrameType::B) CODEC_TRY(parse_b_block(br, seq, h, mb_w, mb_h));
  CODEC_TRY(parse_ac_tables(br, h));
  // header_bits records how many bits the header consumed.
  h.header_bits = br.bits_read();
  return h;
}

// PTYPE is a unary code of at most four bits that indexes kTypes. It is followed by an optional
// TFCNTR, RPTFRM and pan-scan windows, and a Skipped picture stops there. Unlike the Simple/Main
// parser, MVRANGE is read here only for P and B, and I/BI pictures carry ACPRED, CONDOVER and a
// DQUANT part after the AC tables.
Expected<PictureHeader> parse_advanced(std::span<const uint8_t> data, const SequenceHeader& seq, PictureHeader h,
                                       uint32_t mb_w, uint32_t mb_h) {
  if (seq.interlace)
    return DecoderError::unsupported("VC-1 Advanced interlaced pictures are not yet supported by the native decoder");
  if (data.empty()) return truncated("PTYPE");
  BitReader br(data);
  VC1_GET(ptype, read_unary(br, false, 4, "PTYPE"));
  static constexpr FrameType kTypes[5] = {FrameType::P, FrameType::B, FrameType::I, FrameType::BI,
                                          FrameType::Skipped};
  h.type = kTypes[ptype];
  if (seq.tfcntrflag) CODEC_TRY(need_bits(br, 8, "TFCNTR"));
  if (seq.pulldown) {
    VC1_GET(rpt, need_bits(br, 2, "RPTFRM"));
    h.rptfrm = uint8_t(rpt);
  }
  if (seq.panscan_flag) {
    // Pan-scan windows describe display cropping only: read and dropped.
    VC1_GET(present, need_bit(br, "PS_PRESENT"));
    if (present) {
      // Pulldown adds RPTFRM windows: RPTFRM 2 gives three windows of 18 + 18 + 14 + 14 = 64 bits
      // each.
      const unsigned windows = seq.pulldown ? 1u + h.rptfrm : 1u;
      for (unsigned i = 0; i < windows; ++i) {
        CODEC_TRY(need_bits(br, 18, "PS_HOFFSET"));
        CODEC_TRY(need_bits(br, 18, "PS_VOFFSET"));
        CODEC_TRY(need_bits(br, 14, "PS_WIDTH"));
        CODEC_TRY(need_bits(br, 14, "PS_HEIGHT"));
      }
    }
  }
  if (h.type == FrameType::Skipped) {
    h.header_bits = br.bits_read();
    return h;
  }
  VC1_GET(rnd, need_bit(br, "RNDCTRL"));
  h.rndctrl = rnd;
  if (seq.finterpflag) CODEC_TRY(need_bit(br, "INTERPFRM"));
  if (h.type == FrameType::B) CODEC_TRY(parse_bfraction(br, h));
  CODEC_TRY(parse_quantizer(br, seq, h));
  if (seq.postprocflag) CODEC_TRY(need_bits(br, 2, "POSTPROC"));
  if (h.type == FrameType::I || h.type == FrameType::BI) {
    CODEC_TRY(read_bitplane(br, mb_w, mb_h, h.acpred_plane, h.acpred_raw,
                            "invalid VC-1 Advanced ACPRED bitplane"));
    h.condover = 0;
    // CONDOVER exists only with OVERLAP and PQUANT at most 8. A value of 2 means an OVERFLAGS
    // bitplane follows; without the field, condover stays 0.
    if (seq.overlap && h.pquant <= 8) {
      VC1_GET(c, decode012(br, "CONDOVER"));
      h.condover = uint8_t(c);
      if (c == 2)
        CODEC_TRY(read_bitplane(br, mb_w, mb_h, h.overflags_plane, h.overflags_raw,
                                "invalid VC-1 Advanced OVERFLAGS bitplane"));
    }
  }
  if ((h.type == FrameType::P || h.type == FrameType::B) && seq.extended_mv) {
    VC1_GET(r, read_unary(br, false, 3, "MVRANGE"));
    h.mvrange = uint8_t(r);
  }
  if (h.type == FrameType::P) CODEC_TRY(parse_p_block(br, seq, h, mb_w, mb_h));
  if (h.type == FrameType::B) CODEC_TRY(parse_b_block(br, seq, h, mb_w, mb_h));
  CODEC_TRY(parse_ac_tables(br, h));
  // In Advanced pictures the I/BI DQUANT part comes after the AC tables, whereas P and B read
  // theirs inside their own block parsers.
  if ((h.type == FrameType::I || h.type == FrameType::BI) && seq.dquant) CODEC_TRY(parse_dquant(br, seq.dquant, h));
  h.header_bits = br.bits_read();
  return h;
}

}  // namespace

// Builds a fresh header holding pts and hands it to the Advanced or the Simple/Main parser
// according to the sequence profile; mb_w and mb_h size every bitplane.
Expected<PictureHeader> PictureHeader::parse(std::span<const uint8_t> data, const SequenceHeader& seq, uint32_t pts,
                                             uint32_t mb_w, uint32_t mb_h) {
  PictureHeader h;
  h.pts = pts;
  if (seq.profile == Profile::Advanced) return parse_advanced(data, seq, std::move(h), mb_w, mb_h);
  return parse_simple_main(data, seq, std::move(h), mb_w, mb_h);
}

}  // namespace zantho::wmv::vc1
