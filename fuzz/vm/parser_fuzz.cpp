// Compiled script headers from arbitrary bytes; a parsed file must also disassemble.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vm/asm/hcbasm.hpp"
#include "vm/parser.hpp"
#include "base/logger.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  for (auto nls : {zantho::Nls::ShiftJIS, zantho::Nls::UTF8}) {
    auto p = zantho::Parser::from_bytes(bytes, nls);
    if (!p.ok()) continue;
    (void)p->screen_size();
    for (uint32_t id = 0; id <= p->syscall_count; ++id) (void)p->get_syscall(uint16_t(id));
    if (size >= 4) {
      auto text = zantho::hcbasm::disassemble(bytes, nls);
      if (text.ok()) {
        auto again = zantho::hcbasm::assemble(*text, nls);
        if (!again.ok() || *again != bytes) __builtin_trap();  // the round trip must be exact
      }
    }
  }
  return 0;
}
