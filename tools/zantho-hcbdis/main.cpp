// zantho-hcbdis: a compiled script file as assembly text.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "vm/asm/hcbasm.hpp"

namespace {
constexpr const char* kUsage =
    "usage: zantho-hcbdis [--nls sjis|gbk|utf8] INPUT.hcb [-o OUTPUT.asm]\n"
    "\n"
    "Prints a compiled script file as assembly (on standard output unless -o is\n"
    "given). Strings are decoded with --nls (default sjis); bytes that would not\n"
    "survive the round trip are written as x\"..\" hex. zantho-hcbasm with the same\n"
    "--nls turns the text back into the same bytes. A file whose header does not\n"
    "parse is listed as raw bytes.\n"
    "\n"
    "  -h, --help   this text      --version   the tool's version\n";
}  // namespace

int main(int argc, char** argv) {
  const zantho::tool::ToolInfo tool{"zantho-hcbdis", kUsage};
  const zantho::tool::OptionSpec options[] = {{"--nls", "sjis|gbk|utf8"}, {"-o", "OUTPUT.asm"}};
  const auto line = zantho::tool::parse_command_line(tool, options, argc, argv);
  if (line.exit_status) return *line.exit_status;
  if (line.operands.size() != 1) return zantho::tool::usage_error(tool, "expected one INPUT.hcb");
  const std::string input = line.operands[0];
  const std::string output = line.value("-o").value_or("");
  const std::string nls_name = line.value("--nls").value_or("sjis");
  auto nls = zantho::nls_from_str(nls_name);
  if (!nls.ok()) {
    std::fprintf(stderr, "zantho-hcbdis: %s\n", nls.error().to_string().c_str());
    return 2;
  }
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zantho-hcbdis: cannot read %s: %s\n", input.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto text = zantho::hcbasm::disassemble(bytes, *nls);
  if (!text.ok()) {
    std::fprintf(stderr, "zantho-hcbdis: %s: %s\n", input.c_str(), text.error().to_string().c_str());
    return 1;
  }
  if (output.empty()) {
    std::fputs(text->c_str(), stdout);
    return 0;
  }
  std::ofstream out(output, std::ios::binary);
  out << *text;
  if (!out) {
    std::fprintf(stderr, "zantho-hcbdis: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
