// zantho-hcbasm: script assembly text to a compiled script file.
#include <cstdio>
#include <string>

#include "command_line.hpp"
#include "guarded_main.hpp"
#include "tool_files.hpp"
#include "vm/asm/hcbasm.hpp"

namespace {
// Text printed for help and passed to ToolInfo. As it states, tool_main returns 1 for each failure
// to read, assemble or write.
constexpr const char* kUsage =
    "usage: zantho-hcbasm [--nls sjis|gbk|utf8] INPUT.asm -o OUTPUT.hcb\n"
    "\n"
    "Assembles script assembly into a compiled script file. Strings in the source\n"
    "are UTF-8 and are written in the --nls encoding (default sjis); a character\n"
    "that encoding cannot hold, or bytes that are not UTF-8, are an error.\n"
    "\n"
    "Source lines (';' starts a comment):\n"
    "  .screen_mode N  .reserved N  .title \"T\"  .globals NONVOLATILE VOLATILE\n"
    "  .syscall NAME ARGC          entry i of the syscall table\n"
    "  .custom_syscalls N  .entry LABEL|ADDRESS (default: label main, else the first\n"
    "                      instruction). A source with no code after its entry\n"
    "                      label or main:, or with neither and no code at all, is\n"
    "                      refused; .entry ADDRESS and .header_bytes are taken as\n"
    "                      given (for malformed files).\n"
    "  LABEL:   .func NAME ARGS LOCALS (a label and init_stack)\n"
    "  MNEMONIC OPERANDS           every opcode by name or by number (26, op26)\n"
    "  push_string \"text\" | x\"hex\"   push_f32 1.5 | #0xBITS   syscall NAME | ID\n"
    "  .byte N ...  .bytes x\"..\"   raw code bytes\n"
    "  .header_offset N  .header_bytes x\"..\"  .trailer x\"..\"   malformed files\n"
    "\n"
    "\n"
    "Errors name the source line (INPUT.asm:3: unknown mnemonic 'pus'); exit status 0\n"
    "on success, 1 when a file cannot be read or written or the source has an error,\n"
    "2 for a command line it cannot use.\n"
    "\n"
    "  -h, --help   this text      --version   the tool's version\n";
}  // namespace

static int tool_main(int argc, char** argv) {
  const zantho::tool::ToolInfo tool{"zantho-hcbasm", kUsage};
  // Each option takes a value, and the text after its name is the placeholder shown to the user,
  // as in "--nls sjis".
  const zantho::tool::OptionSpec options[] = {{"--nls", "sjis|gbk|utf8"}, {"-o", "OUTPUT.hcb"}};
  const auto line = zantho::tool::parse_command_line(tool, options, argc, argv);
  // When parsing has already settled the outcome, that status is returned and nothing else is
  // done.
  if (line.exit_status) return *line.exit_status;
  // Exactly one operand is accepted; the value after -o is not counted as an operand.
  if (line.operands.size() != 1) return zantho::tool::usage_error(tool, "expected one INPUT.asm");
  const std::string input = line.operands[0];
  const std::string output = line.value("-o").value_or("");
  const std::string nls_name = line.value("--nls").value_or("sjis");
  // Unlike zantho-hcbdis, which prints to standard output without -o, this tool needs an output
  // file.
  if (output.empty()) return zantho::tool::usage_error(tool, "no output file (-o OUTPUT.hcb)");
  auto nls = zantho::nls_from_str(nls_name);
  // Options are checked before any file is touched, so a bad --nls fails without reading
  // INPUT.asm.
  if (!nls.ok()) return zantho::tool::usage_error(tool, "option '--nls' needs sjis, gbk or utf8, not '" + nls_name + "'");
  const zantho::tool::FileBytes in = zantho::tool::read_input_file(input);
  if (!in.ok()) {
    std::fprintf(stderr, "zantho-hcbasm: %s\n", in.error.c_str());
    return 1;
  }
  // The file's bytes are copied unchanged into the source text; no check is made here.
  const std::string source(in.bytes.begin(), in.bytes.end());
  // The input path goes along so that errors can name the source line, as in INPUT.asm:3.
  auto bytes = zantho::hcbasm::assemble(source, *nls, input);
  if (!bytes.ok()) {
    std::fprintf(stderr, "zantho-hcbasm: %s\n", bytes.error().to_string().c_str());
    return 1;
  }
  // The file is written only after assembly succeeds, so a source error leaves an existing
  // OUTPUT.hcb untouched.
  if (const std::string error = zantho::tool::write_output_file(output, *bytes); !error.empty()) {
    std::fprintf(stderr, "zantho-hcbasm: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) { return zantho::tool::guarded_main("zantho-hcbasm", tool_main, argc, argv); }
