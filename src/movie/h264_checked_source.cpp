/*
 * Wraps an MP4 H.264 source so that its configuration always holds an SPS, a PPS and the picture
 * size read from the first SPS. check_h264_source reads samples ahead when the avcC lacks
 * parameter sets and checks every SPS it meets against the picture size limit. It hands the
 * samples it read, from the first one with a parameter set onward, to CheckedSource. CheckedSource
 * replays those samples before pulling new ones from the wrapped source, and it scans each new
 * sample for SPS units, refusing it if one is unreadable or too large.
 */
#include "movie/h264_checked_source.hpp"

#include <deque>
#include <functional>

#include <fmt/format.h>

#include "h264/sps.hpp"

namespace zantho {
namespace {

// The NAL unit type is the low five bits of a unit's first byte.
constexpr unsigned kSpsType = 7, kPpsType = 8;

Error bad(std::string text) { return Error(ZanthoError::InvalidData, std::move(text)); }

// Each NAL unit of a sample with its type. A length past the sample's end
// stops the walk: the decoder reports the damage.
void for_each_nal(std::span<const uint8_t> data, uint32_t length_size,
                  const std::function<void(unsigned, std::span<const uint8_t>)>& fn) {
  // Any other prefix size walks no units at all, so no parameter set is found and no SPS is
  // checked.
  if (length_size < 1 || length_size > 4) return;
  size_t at = 0;
  // Fewer bytes left than one prefix ends the walk; those trailing bytes are ignored.
  while (data.size() - at >= length_size) {
    size_t len = 0;
    // The prefix is big-endian: with a 4-byte prefix, 00 00 01 2C gives len 300.
    for (uint32_t i = 0; i < length_size; ++i) len = len << 8 | data[at + i];
    at += length_size;
    // The length is compared with the bytes remaining rather than adding it to `at`, so a huge
    // length cannot overflow.
    if (len > data.size() - at) return;
    // The prefix was already consumed, so a zero-length unit is skipped and the walk still
    // advances.
    if (len == 0) continue;
    const auto nal = data.subspan(at, len);
    fn(nal[0] & 0x1Fu, nal);
    at += len;
  }
}

// Both a read failure and an out-of-range size come back as InvalidData, carrying the SPS code's
// message.
Result<h264::PictureSize> checked_size(std::span<const uint8_t> sps) {
  auto size = h264::read_sps_picture_size(sps);
  if (!size) return bad(size.error().message);
  if (auto fits = h264::check_picture_size(*size); !fits) return bad(fits.error().message);
  return *size;
}

// Only the first bad SPS in the sample is kept; the ones after it are not read.
Status check_sps_in(const H264Sample& sample, uint32_t length_size) {
  Status status = ok_status();
  for_each_nal(sample.data, length_size, [&](unsigned type, std::span<const uint8_t> nal) {
    if (type != kSpsType || !status.ok()) return;
    if (auto size = checked_size(nal); !size.ok()) status = std::move(size).error();
  });
  return status;
}

class CheckedSource final : public Mp4H264Source {
 public:
  CheckedSource(std::unique_ptr<Mp4H264Source> source, h264::AvcConfig config, std::deque<H264Sample> held)
      : source_(std::move(source)), config_(std::move(config)), held_(std::move(held)) {}

  const h264::AvcConfig& config() const override { return config_; }
  double frame_rate() const override { return source_->frame_rate(); }

  Result<std::optional<H264Sample>> next_sample() override {
    // Held samples come back first, in the order they were read, without a second check.
    if (!held_.empty()) {
      H264Sample s = std::move(held_.front());
      held_.pop_front();
      return std::optional<H264Sample>(std::move(s));
    }
    ZANTHO_TRY(auto sample, source_->next_sample());
    // A new sample with a bad SPS becomes an error and is not returned.
    if (sample) ZANTHO_CHECK(check_sps_in(*sample, config_.nal_length_size));
    return sample;
  }

 private:
  std::unique_ptr<Mp4H264Source> source_;
  h264::AvcConfig config_;
  std::deque<H264Sample> held_;  // read while looking for the parameter sets, already checked
};

}  // namespace

Result<std::unique_ptr<Mp4H264Source>> check_h264_source(std::unique_ptr<Mp4H264Source> source) {
  h264::AvcConfig config = source->config();
  std::deque<H264Sample> held;
  // This runs only until both sets are known, and the SPS and the PPS may come from different
  // samples. If the avcC already has both, no sample is read here.
  for (int read = 0; config.sps.empty() || config.pps.empty(); ++read) {
    if (read == kSamplesBeforeParameterSets)
      return bad(fmt::format("no SPS and PPS in the avcC or the first {} samples", read));
    ZANTHO_TRY(auto sample, source->next_sample());
    if (!sample) return bad("no SPS and PPS in the avcC or the samples");
    h264::AvcConfig found;
    for_each_nal(sample->data, config.nal_length_size, [&](unsigned type, std::span<const uint8_t> nal) {
      if (type == kSpsType) found.sps.emplace_back(nal.begin(), nal.end());
      if (type == kPpsType) found.pps.emplace_back(nal.begin(), nal.end());
    });
    // Samples before the first one with a parameter set are dropped. Once one is held, every later
    // sample is held too.
    if (held.empty() && found.sps.empty() && found.pps.empty()) continue;
    // These samples are checked now because CheckedSource replays them without checking.
    ZANTHO_CHECK(check_sps_in(*sample, config.nal_length_size));
    // Only a missing set is filled, so an avcC SPS is kept even when the samples carry another.
    if (config.sps.empty()) config.sps = std::move(found.sps);
    if (config.pps.empty()) config.pps = std::move(found.pps);
    held.push_back(std::move(*sample));
  }
  // The first SPS gives the picture's size; every other is held to the limit too.
  ZANTHO_TRY(h264::PictureSize size, checked_size(config.sps.front()));
  for (size_t i = 1; i < config.sps.size(); ++i) ZANTHO_CHECK(checked_size(config.sps[i]));
  // These sizes overwrite whatever the source's own configuration gave.
  config.width = size.width;
  config.height = size.height;
  return std::unique_ptr<Mp4H264Source>(
      std::make_unique<CheckedSource>(std::move(source), std::move(config), std::move(held)));
}

}  // namespace zantho
