// The 40 opcodes of the script bytecode and their operand layouts, shared by the
// interpreter, the assembler and the disassembler.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zantho {

// Each value is the opcode byte and matches its position in kOpcodes, Nop 0 through Setge 39, so
// kOpcodes[uint8_t(op)] describes op.
enum class Op : uint8_t {
  Nop = 0, InitStack, Call, Syscall, Ret, Retv, Jmp, Jz, PushNil, PushTrue,
  PushI32, PushI16, PushI8, PushF32, PushString, PushGlobal, PushStack, PushGlobalTable,
  PushLocalTable, PushTop, PushReturnValue, PopGlobal, LocalCopy, PopGlobalTable,
  PopLocalTable, Neg, Add, Sub, Mul, Div, Modulo, Bittest, And, Or, Sete, Setne,
  Setg, Setle, Setl, Setge,
};

// Must equal the number of enumerators; an initializer for kOpcodes with more entries than this
// fails to compile.
inline constexpr uint8_t kOpcodeCount = 40;

// How the bytes after an opcode are laid out.
enum class Operands : uint8_t {
  None,   // 1 byte
  I8,     // 2
  I8I8,   // 3: args, locals
  U16,    // 3
  I16,    // 3
  U32,    // 5: code address
  I32,    // 5
  F32,    // 5
  // For example, a three-byte string takes 2 + 3 = 5 bytes in all.
  String, // 2 + L: u8 length, then the bytes
};

struct OpcodeInfo {
  std::string_view name;
  Operands operands;
};

// Order must follow Op, because opcode_by_name returns a position here as the opcode byte.
inline constexpr std::array<OpcodeInfo, kOpcodeCount> kOpcodes = {{
    {"nop", Operands::None},
    {"init_stack", Operands::I8I8},
    {"call", Operands::U32},
    {"syscall", Operands::U16},
    {"ret", Operands::None},
    {"retv", Operands::None},
    {"jmp", Operands::U32},
    {"jz", Operands::U32},
    {"push_nil", Operands::None},
    {"push_true", Operands::None},
    {"push_i32", Operands::I32},
    {"push_i16", Operands::I16},
    {"push_i8", Operands::I8},
    {"push_f32", Operands::F32},
    {"push_string", Operands::String},
    {"push_global", Operands::U16},
    {"push_stack", Operands::I8},
    {"push_global_table", Operands::U16},
    {"push_local_table", Operands::I8},
    {"push_top", Operands::None},
    {"push_return_value", Operands::None},
    {"pop_global", Operands::U16},
    {"local_copy", Operands::I8},
    {"pop_global_table", Operands::U16},
    {"pop_local_table", Operands::I8},
    {"neg", Operands::None},
    {"add", Operands::None},
    {"sub", Operands::None},
    {"mul", Operands::None},
    {"div", Operands::None},
    {"modulo", Operands::None},
    {"bittest", Operands::None},
    {"and", Operands::None},
    {"or", Operands::None},
    {"sete", Operands::None},
    {"setne", Operands::None},
    {"setg", Operands::None},
    {"setle", Operands::None},
    {"setl", Operands::None},
    {"setge", Operands::None},
}};

// Fixed instruction length (operand bytes + 1); the string form has 2 + L.
constexpr uint32_t fixed_length(Operands o) {
  switch (o) {
    case Operands::None: return 1;
    case Operands::I8: return 2;
    case Operands::I8I8:
    case Operands::U16:
    case Operands::I16: return 3;
    case Operands::U32:
    case Operands::I32:
    case Operands::F32: return 5;
    // Only the fixed part: a caller must read the length byte and add L itself.
    case Operands::String: return 2;
  }
  // Reached only for a value outside the enumerators.
  return 1;
}

// A linear, case-sensitive exact match over the table; the index returned is the opcode byte.
inline std::optional<uint8_t> opcode_by_name(std::string_view name) {
  for (uint8_t i = 0; i < kOpcodeCount; ++i)
    if (kOpcodes[i].name == name) return i;
  return std::nullopt;
}

}  // namespace zantho
