// Whole ASF files through the demuxer and the video entry type.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "asf/asf_wmv2_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zantho::asf;
  std::vector<uint8_t> bytes(data, data + size);
  {
    MemorySource src(bytes);
    auto file = AsfFile::open(src);
    if (file) {
      FrameAssembler fa;
      for (int i = 0; i < 256; ++i) {
        auto packet = file->read_packet(src);
        if (!packet) break;
        for (auto& p : packet.value()) fa.push(std::move(p));
      }
    }
  }
  // One read-only set of code structures for every input keeps runs fast.
  static const auto codes = std::make_shared<const zantho::wmv::Wmv2Codes>(zantho::wmv::Wmv2Codes::build());
  auto dec = AsfWmv2Decoder::open(std::make_unique<MemorySource>(std::move(bytes)), codes);
  if (!dec) return 0;
  for (int i = 0; i < 64; ++i) {
    auto r = dec->next_frame();
    if (r && !r.value()) break;
  }
  return 0;
}
