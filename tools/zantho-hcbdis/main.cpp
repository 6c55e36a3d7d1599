// zantho-hcbdis: a compiled script file as assembly text.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "guarded_main.hpp"
#include "tool_files.hpp"
#include "vm/asm/hcbasm.hpp"

namespace {
// Text printed for help and passed to ToolInfo.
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

static int tool_main(int argc, char** argv) {
  const zantho::tool::ToolInfo tool{"zantho-hcbdis", kUsage};
  // Here -o is optional; without it the text goes to standard output.
  const zantho::tool::OptionSpec options[] = {{"--nls", "sjis|gbk|utf8"}, {"-o", "OUTPUT.asm"}};
  const auto line = zantho::tool::parse_command_line(tool, options, argc, argv);
  if (line.exit_status) return *line.exit_status;
  if (line.operands.size() != 1) return zantho::tool::usage_error(tool, "expected one INPUT.hcb");
  const std::string input = line.operands[0];
  const std::string output = line.value("-o").value_or("");
  const std::string nls_name = line.value("--nls").value_or("sjis");
  auto nls = zantho::nls_from_str(nls_name);
  // With no --nls given, nls_name is "sjis", so this fails only for a name the user wrote.
  if (!nls.ok()) return zantho::tool::usage_error(tool, "option '--nls' needs sjis, gbk or utf8, not '" + nls_name + "'");
  const zantho::tool::FileBytes in = zantho::tool::read_input_file(input);
  if (!in.ok()) {
    std::fprintf(stderr, "zantho-hcbdis: %s\n", in.error.c_str());
    return 1;
  }
  // disassemble is not given the path, so its error is prefixed with the input name below.
  auto text = zantho::hcbasm::disassemble(in.bytes, *nls);
  if (!text.ok()) {
    std::fprintf(stderr, "zantho-hcbdis: %s: %s\n", input.c_str(), text.error().to_string().c_str());
    return 1;
  }
  if (output.empty()) {
    // fputs's result is not checked, and this path always returns 0.
    std::fputs(text->c_str(), stdout);
    return 0;
  }
  // The text's characters are viewed as bytes without copying and written unchanged.
  const auto* data = reinterpret_cast<const uint8_t*>(text->data());
  if (const std::string error = zantho::tool::write_output_file(output, {data, text->size()}); !error.empty()) {
    std::fprintf(stderr, "zantho-hcbdis: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) { return zantho::tool::guarded_main("zantho-hcbdis", tool_main, argc, argv); }
