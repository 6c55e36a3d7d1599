// zantho-hcbasm: script assembly text to a compiled script file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "vm/asm/hcbasm.hpp"

namespace {
const char* kUsage =
    "usage: zantho-hcbasm [--nls sjis|gbk|utf8] INPUT.asm -o OUTPUT.hcb\n"
    "\n"
    "Assembles script assembly into a compiled script file. Strings in the source\n"
    "are UTF-8 and are written in the --nls encoding (default sjis).\n"
    "\n"
    "Source lines (';' starts a comment):\n"
    "  .screen_mode N  .reserved N  .title \"T\"  .globals NONVOLATILE VOLATILE\n"
    "  .syscall NAME ARGC          entry i of the syscall table\n"
    "  .custom_syscalls N  .entry LABEL|ADDRESS (default: label main, else 4)\n"
    "  LABEL:   .func NAME ARGS LOCALS (a label and init_stack)\n"
    "  MNEMONIC OPERANDS           every opcode by name or by number (26, op26)\n"
    "  push_string \"text\" | x\"hex\"   push_f32 1.5 | #0xBITS   syscall NAME | ID\n"
    "  .byte N ...  .bytes x\"..\"   raw code bytes\n"
    "  .header_offset N  .header_bytes x\"..\"  .trailer x\"..\"   malformed files\n";
}  // namespace

int main(int argc, char** argv) {
  std::string input, output, nls_name = "sjis";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--nls" && i + 1 < argc) {
      nls_name = argv[++i];
    } else if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (input.empty()) {
      input = a;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (input.empty() || output.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto nls = zantho::nls_from_str(nls_name);
  if (!nls.ok()) {
    std::fprintf(stderr, "zantho-hcbasm: %s\n", nls.error().to_string().c_str());
    return 2;
  }
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zantho-hcbasm: cannot read %s: %s\n", input.c_str(), std::strerror(errno));
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto bytes = zantho::hcbasm::assemble(source, *nls);
  if (!bytes.ok()) {
    std::fprintf(stderr, "zantho-hcbasm: %s: %s\n", input.c_str(), bytes.error().to_string().c_str());
    return 1;
  }
  std::ofstream out(output, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  if (!out) {
    std::fprintf(stderr, "zantho-hcbasm: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
