// A small text assembly for compiled script files, and its disassembler.
//
//   ; comment                      .screen_mode 8        .reserved 0
//   .title "Demo"                  .globals 10 5         (non-volatile, volatile)
//   .syscall ThreadWait 1          (entry i of the syscall table, with its argument count)
//   .custom_syscalls 0             .entry main           (a label or an address)
//   main:                          a label
//   .func add2 2 1                 a label followed by init_stack 2 1
//   push_i32 5                     every opcode by mnemonic, or by number ("26" or "op26")
//   push_i32 worker                a label's address as an Int (to start threads)
//   syscall ThreadWait             by name from the table, or by number
//   push_f32 1.5 | push_f32 #0x7fc00001   (a literal, or the raw bits)
//   push_string "text" | push_string x"41 00 42"
//   .byte 0x28 1 2  /  .bytes x"2801"     raw bytes in the code area
//   .header_offset 0xfffffff0      overrides the first u32 of the file
//   .header_bytes x"..."           writes these bytes instead of the header fields
//   .trailer x"..."                bytes after the header
//
// Strings are UTF-8 in the source and written in the chosen encoding; a character
// the encoding cannot hold, or bytes that are not UTF-8, are errors of their line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text_codec/text_codec.hpp"
#include "base/result.hpp"

namespace zantho::hcbasm {

// Errors name the source line: "line 3: unknown mnemonic 'pus'", or with the
// source's NAME "game.asm:3: unknown mnemonic 'pus'". A source with no code for
// its entry point (no instruction, or an entry label with none after it) is
// refused, as the player would refuse the file; an .entry address and a
// hand-written header are taken as given.
Result<std::vector<uint8_t>> assemble(std::string_view source, Nls nls, std::string_view name = {});

// Text that assemble() turns back into the same bytes. A file whose header does
// not parse comes out as raw bytes with its header offset.
Result<std::string> disassemble(std::span<const uint8_t> bytes, Nls nls);

}  // namespace zantho::hcbasm
