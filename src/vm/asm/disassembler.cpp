/*
 * Turns a compiled script file back into assembly text that assemble() rebuilds byte for byte.
 * Once the file parses, its header is reread as raw bytes. A first sweep splits the code area into
 * instructions, with undecodable bytes kept as single raw bytes, and collects call and jump
 * targets. A second pass writes the header directives and then each instruction, with labels
 * placed before the starts they name. Text, floats and syscall names are written symbolically only
 * when they read back to the same bytes or bits; a file whose header does not parse goes to
 * raw_listing() instead.
 */
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "vm/asm/hcbasm.hpp"
#include "vm/asm/tokens.hpp"
#include "vm/opcode.hpp"
#include "vm/parser.hpp"

namespace zantho::hcbasm {

namespace {

// Little-endian: the bytes 01 00 00 00 read as 1.
uint32_t rd32(std::span<const uint8_t> b, uint64_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t rd16(std::span<const uint8_t> b, uint64_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Bytes as the assembler can take them back exactly: text when the encoding
// round-trips and nothing needs escaping beyond what quote() does, else hex.
std::string bytes_literal(std::span<const uint8_t> raw, Nls nls) {
  std::vector<uint8_t> bytes(raw.begin(), raw.end());
  bool plain = true;
  for (uint8_t c : bytes)
    if (c == 0 || (c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f) plain = false;
  if (plain) {
    auto decoded = text_codec::decode(nls, raw);
    // A clean decode is not enough: bytes that decode cleanly but encode back differently would
    // change on reassembly, so the re-encoded form must match exactly.
    if (!decoded.had_errors && text_codec::encode(nls, decoded.text) == bytes) return quote(decoded.text);
  }
  return hex_string(bytes);
}

bool is_identifier(std::string_view s) {
  // A bare name must be one word of letters, digits and underscores that cannot be read as a
  // number.
  if (s.empty() || s[0] == '.' || s[0] == '#' || s[0] == '-' || (s[0] >= '0' && s[0] <= '9')) return false;
  if (s.size() >= 2 && s[0] == 'x' && s[1] == '"') return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// fmt gives the shortest decimal form, e.g. 1.5 as "1.5", which is kept only if parse_f32 turns it
// back into the very same bits.
std::string f32_literal(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  if (std::isfinite(f)) {
    std::string s = fmt::format("{}", f);
    auto back = parse_f32(s);
    uint32_t again;
    if (back) {
      std::memcpy(&again, &*back, 4);
      if (again == bits) return s;
    }
  }
  // Non-finite values, and any decimal that parses to other bits, keep their exact pattern: the
  // NaN with bits 0x7fc00001 is written #0x7fc00001.
  return fmt::format("#{:#010x}", bits);
}

std::string raw_listing(std::span<const uint8_t> bytes) {
  std::string out = "; the header does not parse: raw bytes\n";
  out += fmt::format(".header_offset {:#x}\n", rd32(bytes, 0));
  // An empty header_bytes writes no header fields, so the file rebuilds from the offset and the
  // rows alone.
  out += ".header_bytes x\"\"\n";
  // Everything after the first four bytes goes out in 16-byte rows: a 40-byte file gives rows at
  // 4, 20 and 36 of 16, 16 and 4 bytes.
  for (size_t i = 4; i < bytes.size(); i += 16) {
    std::vector<uint8_t> row(bytes.begin() + long(i), bytes.begin() + long(std::min(bytes.size(), i + 16)));
    out += ".bytes " + hex_string(row) + "\n";
  }
  return out;
}

}  // namespace

Result<std::string> disassemble(std::span<const uint8_t> bytes, Nls nls) {
  if (bytes.size() < 4) return Error("file shorter than 4 bytes");
  auto parsed = Parser::from_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), nls);
  // The four-byte minimum checked above is what lets raw_listing() read the offset.
  if (!parsed.ok()) return raw_listing(bytes);
  const Parser& p = *parsed;
  const uint64_t code_end = p.header_offset;

  // Header fields as raw bytes (names may hold NULs or bytes the encoding loses).
  uint64_t pos = code_end + 10;
  const uint8_t title_len = bytes[pos];
  std::span<const uint8_t> title = bytes.subspan(pos + 1, title_len);
  pos += 1 + title_len + 2;
  std::vector<std::pair<uint8_t, std::span<const uint8_t>>> names;
  // Each table entry is a count byte, a length byte, then that many name bytes.
  for (uint32_t i = 0; i < p.syscall_count; ++i) {
    uint8_t n = bytes[pos + 1];
    names.push_back({bytes[pos], bytes.subspan(pos + 2, n)});
    pos += 2 + uint64_t(n);
  }
  pos += 2;
  // Whatever follows the header is kept as the trailer so that it round-trips too.
  std::span<const uint8_t> trailer = bytes.subspan(pos);

  // First sweep: instruction starts and jump targets.
  struct Insn {
    uint64_t at;
    uint8_t op;
    uint32_t len;
    bool raw;
  };
  std::vector<Insn> insns;
  std::set<uint64_t> starts;
  for (uint64_t at = 4; at < code_end;) {
    uint8_t op = bytes[at];
    uint32_t len = 0;
    bool raw = op >= kOpcodeCount;
    if (!raw) {
      len = fixed_length(kOpcodes[op].operands);
      if (kOpcodes[op].operands == Operands::String && at + 1 < code_end) len += bytes[at + 1];
      // An instruction whose operands would cross the header offset is not decoded: its first byte
      // becomes a raw byte and the sweep resumes at the next byte.
      raw = at + len > code_end;
    }
    if (raw) len = 1;
    insns.push_back({at, op, len, raw});
    if (!raw) starts.insert(at);
    at += len;
  }
  std::map<uint64_t, std::string> labels;
  auto want_label = [&](uint64_t target, const char* prefix) {
    // Only instruction starts and the end of the code area get labels, since a label can only be
    // written before a line; the first prefix given to a target wins.
    if ((starts.count(target) || target == code_end) && !labels.count(target))
      labels[target] = fmt::format("{}_{:x}", prefix, target);
  };
  // Labelled first, so an entry that is also called keeps its entry_ name; a call to 0x40
  // elsewhere gives fn_40.
  want_label(p.entry_point, "entry");
  for (const Insn& in : insns) {
    if (in.raw) continue;
    if (in.op == uint8_t(Op::Call)) want_label(rd32(bytes, in.at + 1), "fn");
    if (in.op == uint8_t(Op::Jmp) || in.op == uint8_t(Op::Jz)) want_label(rd32(bytes, in.at + 1), "L");
  }

  // Syscall names usable as operands: identifiers that appear once in the table.
  std::map<std::string, int> name_uses;
  std::vector<std::string> printable(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string lit = bytes_literal(names[i].second, nls);
    // Only a quoted identifier can stand bare as an operand; every literal is counted so that
    // names used twice can be told apart.
    if (lit.size() >= 2 && lit[0] == '"' && is_identifier(lit.substr(1, lit.size() - 2)))
      printable[i] = lit.substr(1, lit.size() - 2);
    ++name_uses[lit];
  }

  std::string out;
  out += fmt::format("; {} bytes, code area 4..{:#x}\n", bytes.size(), code_end);
  out += fmt::format(".screen_mode {}\n.reserved {}\n", p.screen_mode, p.reserved_byte);
  out += ".title " + bytes_literal(title, nls) + "\n";
  out += fmt::format(".globals {} {}\n", p.non_volatile_global_count, p.volatile_global_count);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string lit = printable[i].empty() ? bytes_literal(names[i].second, nls) : printable[i];
    out += fmt::format(".syscall {} {}\n", lit, names[i].first);
  }
  out += fmt::format(".custom_syscalls {}\n", p.custom_syscall_count);
  if (labels.count(p.entry_point)) out += ".entry " + labels[p.entry_point] + "\n";
  else out += fmt::format(".entry {:#x}\n", p.entry_point);
  if (!trailer.empty()) out += ".trailer " + hex_string(std::vector<uint8_t>(trailer.begin(), trailer.end())) + "\n";
  out += "\n";

  auto target_text = [&](uint32_t t) {
    auto it = labels.find(t);
    return it != labels.end() ? it->second : fmt::format("{:#x}", t);
  };
  for (const Insn& in : insns) {
    if (auto it = labels.find(in.at); it != labels.end()) out += it->second + ":\n";
    if (in.raw) {
      // The width in {:#04x} includes the 0x prefix, so byte 5 prints as 0x05.
      out += fmt::format("  .byte {:#04x}\n", bytes[in.at]);
      continue;
    }
    const uint64_t a = in.at + 1;
    std::string line = "  " + std::string(kOpcodes[in.op].name);
    switch (kOpcodes[in.op].operands) {
      case Operands::None: break;
      case Operands::I8: line += fmt::format(" {}", int8_t(bytes[a])); break;
      case Operands::I8I8: line += fmt::format(" {} {}", int8_t(bytes[a]), int8_t(bytes[a + 1])); break;
      case Operands::U16: {
        uint16_t v = rd16(bytes, a);
        // Rebuilding the quoted literal from the bare name matches the counted key, since
        // identifiers need no escaping; a name listed twice stays numeric, because the name alone
        // would not say which entry.
        if (in.op == uint8_t(Op::Syscall) && v < printable.size() && !printable[v].empty() &&
            name_uses["\"" + printable[v] + "\""] == 1)
          line += " " + printable[v];
        else
          line += fmt::format(" {}", v);
        break;
      }
      case Operands::I16: line += fmt::format(" {}", int16_t(rd16(bytes, a))); break;
      case Operands::U32: line += " " + target_text(rd32(bytes, a)); break;
      case Operands::I32: line += fmt::format(" {}", int32_t(rd32(bytes, a))); break;
      case Operands::F32: line += " " + f32_literal(rd32(bytes, a)); break;
      // The first operand byte is the string length, and the text follows it.
      case Operands::String: line += " " + bytes_literal(bytes.subspan(a + 1, bytes[a]), nls); break;
    }
    out += line + "\n";
  }
  // A jump or call to the end of the code area gets its label after the last instruction.
  if (auto it = labels.find(code_end); it != labels.end()) out += it->second + ":\n";
  return out;
}

}  // namespace zantho::hcbasm
