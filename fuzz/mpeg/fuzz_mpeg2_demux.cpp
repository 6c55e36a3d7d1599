// Container bytes through the demuxer and the pipeline (without sound
// decoding), in chunks whose sizes the input chooses.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpeg/av.hpp"

using namespace zantho::mpeg2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t chunk = size_t(data[0]) * 37 + 1;
  data += 1;
  size -= 1;
  MpegAvPipeline pipeline;
  for (size_t i = 0; i < size; i += chunk) {
    size_t n = size - i < chunk ? size - i : chunk;
    if (!pipeline.push({data + i, n}).ok()) return 0;
  }
  (void)pipeline.finish();
  // The framing of audio packets alone, to the end of the stream.
  MpaAudioDecoder audio({});
  std::vector<AudioBlock> blocks;
  audio.push({data, size}, 0, blocks);
  audio.finish(blocks);
  return 0;
}
