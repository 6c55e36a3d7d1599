// Pack headers, tables and names from untrusted bytes; every entry is opened and read.
#include <cstddef>
#include <cstdint>

#include "files/vfs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zantho;
  if (size < 1) return 0;
  Nls nls = static_cast<Nls>(data[0] % 3);
  auto src = std::make_shared<MemoryPack>(std::vector<uint8_t>(data + 1, data + size));
  auto pack = VfsFile::from_pack_source("data", src, nls);
  if (!pack) return 0;
  Vfs vfs;
  if (!vfs.add_pack_source("data.bin", src).ok()) __builtin_trap();  // parsed once, parses again
  for (const auto& [name, entry] : pack->entries()) {
    auto s = pack->open_stream_with_len(name);
    if (!s) continue;
    uint8_t buf[257];
    (void)s->stream->seek(SeekFrom::End, -3);
    (void)s->stream->read(buf);
    (void)s->stream->seek(SeekFrom::Start, 0);
    while (true) {
      auto n = s->stream->read(buf);
      if (!n || *n == 0) break;
    }
    (void)vfs.read_file("data/" + name);
  }
  return 0;
}
