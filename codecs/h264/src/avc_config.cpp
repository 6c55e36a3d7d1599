/*
 * Splits an avcC record into its SPS and PPS NAL units and the size of the NAL length prefix,
 * keeping the whole record; width and height stay 0 here. Each parameter set is a 16-bit
 * big-endian length followed by that many bytes.
 */
#include "h264/avc_config.hpp"

#include <string>

namespace zantho::h264 {
namespace {

codec::DecoderError bad(std::string text) { return codec::DecoderError::invalid(std::move(text)); }

// One length-prefixed parameter set at `at`, which moves past it.
codec::DecoderResult<std::vector<uint8_t>> parameter_set(std::span<const uint8_t> r, size_t& at, const char* kind) {
  if (at + 2 > r.size()) return bad(std::string("avcC truncated in ") + kind + " length");
  const size_t len = size_t(r[at]) << 8 | r[at + 1];
  at += 2;
  // Compared against the bytes left rather than at + len, so a large length cannot overflow.
  if (len > r.size() - at) return bad(std::string("avcC truncated in ") + kind + " data");
  std::vector<uint8_t> out(r.begin() + std::ptrdiff_t(at), r.begin() + std::ptrdiff_t(at + len));
  at += len;
  return out;
}

}  // namespace

codec::DecoderResult<AvcConfig> parse_avcc(std::span<const uint8_t> r) {
  // Six header bytes plus the PPS count byte.
  if (r.size() < 7) return bad("avcC too short");
  if (r[0] != 1) return bad("unsupported avcC version " + std::to_string(r[0]));
  AvcConfig c;
  // The low two bits hold the size minus one: 0xFF gives 4.
  c.nal_length_size = (r[4] & 3u) + 1;
  const unsigned sps_count = r[5] & 0x1Fu;
  size_t at = 6;
  for (unsigned i = 0; i < sps_count; ++i) {
    auto sps = parameter_set(r, at, "SPS");
    if (!sps) return sps.error();
    c.sps.push_back(std::move(*sps));
  }
  if (at >= r.size()) return bad("avcC truncated before PPS count");
  const unsigned pps_count = r[at++];
  for (unsigned i = 0; i < pps_count; ++i) {
    auto pps = parameter_set(r, at, "PPS");
    if (!pps) return pps.error();
    c.pps.push_back(std::move(*pps));
  }
  c.avcc.assign(r.begin(), r.end());
  return c;
}

}  // namespace zantho::h264
