/*
 * Assembles a text source into one bytecode file in two sweeps over the lines. The first sweep
 * collects the .syscall table so that later code can name syscalls. The second sweep turns each
 * line into a label, a directive or an instruction appended to code_, which begins with a
 * four-byte slot for the header offset. Label operands leave zero placeholders and fixups that are
 * patched once every label is known. The header offset is then written into that slot, and the
 * generated header (or the raw .header_bytes) and the trailer are appended. Each Assembler carries
 * the state of exactly one run.
 */
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "vm/asm/hcbasm.hpp"
#include "vm/asm/tokens.hpp"
#include "vm/opcode.hpp"

namespace zantho::hcbasm {

namespace {

// at is an offset into code_; line is the line that used the label, for the error.
struct Fixup {
  size_t at;          // where the u32 goes
  std::string label;  // what it names
  int line;
};

// name holds the encoded bytes, which are written out and matched by syscall operands; args fits
// in one byte.
struct SyscallDef {
  std::vector<uint8_t> name;
  std::string text;  // the name as written, for lookups
  uint8_t args;
};

class Assembler {
 public:
  Assembler(Nls nls, std::string_view name) : nls_(nls), name_(name) {}

  Result<std::vector<uint8_t>> run(std::string_view source) {
    // The syscall table is needed before code refers to it by name: collect it first.
    int line_no = 0;
    // This first sweep tokenizes every line, so a tokenizing error anywhere stops the run here.
    for (auto line : split_lines(source)) {
      ++line_no;
      ZANTHO_TRY(auto toks, tokens(line, line_no));
      if (!toks.empty() && toks[0].text == ".syscall") {
        if (toks.size() != 3) return err(line_no, ".syscall takes a name and an argument count");
        ZANTHO_TRY(auto name, string_bytes(toks[1], line_no));
        if (name.size() > 255)
          return err(line_no, fmt::format("syscall name '{}' longer than 255 bytes", toks[1].text));
        ZANTHO_TRY(int64_t args, number(toks[2], 0, 255, line_no));
        syscalls_.push_back({std::move(name), toks[1].text, uint8_t(args)});
      }
    }
    // Four zero bytes reserve the header offset, so the first instruction sits at 4.
    code_ = {0, 0, 0, 0};
    line_no = 0;
    for (auto line : split_lines(source)) {
      ++line_no;
      ZANTHO_TRY(auto toks, tokens(line, line_no));
      if (toks.empty()) continue;
      auto s = statement(toks, line_no);
      if (!s.ok()) return std::move(s).error();
    }
    // Fixups are resolved after the whole source, so labels may be used before they are defined.
    for (const Fixup& f : fixups_) {
      auto it = labels_.find(f.label);
      if (it == labels_.end()) return err(f.line, fmt::format("unknown label '{}'", f.label));
      put_u32(f.at, it->second);
    }
    // By default the header follows the code: the four-byte slot plus 10 code bytes gives 14.
    const uint32_t header = uint32_t(code_.size());
    put_u32(0, header_offset_ ? *header_offset_ : header);
    ZANTHO_TRY(const uint32_t entry, entry_point());
    std::vector<uint8_t> out = std::move(code_);
    // .header_bytes replaces the whole generated header, the entry included.
    if (header_bytes_) {
      out.insert(out.end(), header_bytes_->begin(), header_bytes_->end());
    } else {
      append_u32(out, entry);
      append_u16(out, non_volatile_);
      append_u16(out, volatile_);
      out.push_back(screen_mode_);
      out.push_back(reserved_);
      // The title length is one byte; .title keeps it at most 255.
      out.push_back(uint8_t(title_.size()));
      out.insert(out.end(), title_.begin(), title_.end());
      // Syscall table: a u16 count, then per syscall its args, its name length and its name bytes,
      // in .syscall order.
      append_u16(out, uint16_t(syscalls_.size()));
      for (const auto& s : syscalls_) {
        out.push_back(s.args);
        out.push_back(uint8_t(s.name.size()));
        out.insert(out.end(), s.name.begin(), s.name.end());
      }
      append_u16(out, custom_);
    }
    // The trailer follows either kind of header.
    out.insert(out.end(), trailer_.begin(), trailer_.end());
    return out;
  }

 private:
  // "NAME:3: msg", or "line 3: msg" for a source without a name.
  Error err(int line, std::string_view msg) const {
    if (name_.empty()) return Error(fmt::format("line {}: {}", line, msg));
    return Error(fmt::format("{}:{}: {}", name_, line, msg));
  }
  // An error of the whole source, which no one line holds.
  Error source_err(std::string_view msg) const {
    return Error(name_.empty() ? std::string(msg) : fmt::format("{}: {}", name_, msg));
  }

  // Tokenizer errors are prefixed with the source name and line.
  Result<std::vector<Token>> tokens(std::string_view line, int line_no) const {
    auto toks = tokenize(line);
    if (!toks) return err(line_no, toks.error().to_string());
    return toks;
  }

  // Where the script starts: the .entry label or address, else the label main,
  // else the first instruction. Code must stand there, or the player would refuse
  // the file; a hand-written header (.header_bytes) is taken as it is.
  Result<uint32_t> entry_point() const {
    const uint32_t code_end = uint32_t(code_.size());
    // A .entry label is checked before a numeric .entry; if both are given, the label wins.
    if (entry_label_) {
      auto it = labels_.find(*entry_label_);
      if (it == labels_.end()) return err(entry_line_, fmt::format("unknown label '{}'", *entry_label_));
      // A label at or past the end of the code has nothing to run, unless the header is
      // hand-written.
      if (it->second >= code_end && !header_bytes_)
        return err(entry_line_, fmt::format("no code after the entry label '{}'", *entry_label_));
      return it->second;
    }
    if (entry_) return *entry_;  // an address is taken as given, for malformed files
    if (auto it = labels_.find("main"); it != labels_.end()) {
      if (it->second >= code_end && !header_bytes_)
        return err(label_lines_.at("main"), "no code after the entry label 'main'");
      return it->second;
    }
    // A size of four or less means only the offset slot and no code.
    if (code_end <= 4 && !header_bytes_)
      return source_err("no entry point: no code to run (a 'main:' label, or .entry, names where it starts)");
    return 4;
  }

  // Both helpers write little-endian.
  static void append_u16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
  }
  static void append_u32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
  }
  // Overwrites four bytes already in code_: the offset slot or a fixup placeholder.
  void put_u32(size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) code_[at + i] = uint8_t(x >> (8 * i));
  }

  // Quoted text, or a bare word naming itself, in the game's encoding. Text the
  // encoding cannot hold is refused: a stand-in would make the game say other
  // words than its source.
  Result<std::vector<uint8_t>> string_bytes(const Token& t, int line) const {
    // x"..." bytes pass through raw, without encoding.
    if (t.kind == Token::Hex) return t.bytes;
    auto bytes = text_codec::encode_exact(nls_, t.text);
    if (!bytes) return err(line, bytes.error().to_string());
    return bytes;
  }

  Result<int64_t> number(const Token& t, int64_t lo, int64_t hi, int line) {
    auto v = parse_int(t.text);
    // Only a bare word parses as a number; a quoted "12" is refused.
    if (t.kind != Token::Word || !v) return err(line, fmt::format("expected a number, got '{}'", t.text));
    if (*v < lo || *v > hi) return err(line, fmt::format("{} is out of range {}..{}", *v, lo, hi));
    return *v;
  }

  // A label or a number: labels are resolved at the end.
  Status address(const Token& t, int line) {
    // A numeric address is written directly; any other word becomes a fixup with a zero
    // placeholder.
    if (auto v = parse_int(t.text); v && t.kind == Token::Word) {
      if (*v < 0 || *v > 0xffffffffLL) return err(line, fmt::format("address {} out of range", *v));
      append_u32(code_, uint32_t(*v));
      return ok_status();
    }
    if (t.kind != Token::Word) return err(line, "expected a label or an address");
    fixups_.push_back({code_.size(), t.text, line});
    append_u32(code_, 0);
    return ok_status();
  }

  Status statement(const std::vector<Token>& toks, int line) {
    const Token& head = toks[0];
    // A label is a lone word ending in ':' on its own line; "a: nop" goes to instruction and fails
    // as an unknown mnemonic.
    if (head.kind == Token::Word && head.text.size() > 1 && head.text.back() == ':' && toks.size() == 1) {
      return define(head.text.substr(0, head.text.size() - 1), line);
    }
    if (head.kind == Token::Word && !head.text.empty() && head.text[0] == '.') return directive(toks, line);
    return instruction(toks, line);
  }

  Status define(const std::string& name, int line) {
    if (labels_.count(name)) return err(line, fmt::format("label '{}' defined twice", name));
    // A label's value is the code offset at which it is defined.
    labels_[name] = uint32_t(code_.size());
    label_lines_[name] = line;
    return ok_status();
  }

  Status directive(const std::vector<Token>& t, int line) {
    const std::string& d = t[0].text;
    auto want = [&](size_t n) -> Status {
      if (t.size() != n + 1) return err(line, fmt::format("{} takes {} operand(s)", d, n));
      return ok_status();
    };
    // Already handled in the first sweep.
    if (d == ".syscall") return ok_status();  // collected in the first sweep
    if (d == ".screen_mode" || d == ".reserved") {
      ZANTHO_CHECK(want(1));
      ZANTHO_TRY(int64_t v, number(t[1], 0, 255, line));
      (d == ".screen_mode" ? screen_mode_ : reserved_) = uint8_t(v);
      return ok_status();
    }
    if (d == ".title") {
      ZANTHO_CHECK(want(1));
      ZANTHO_TRY(title_, string_bytes(t[1], line));
      if (title_.size() > 255) return err(line, "title longer than 255 bytes");
      return ok_status();
    }
    if (d == ".globals") {
      ZANTHO_CHECK(want(2));
      ZANTHO_TRY(int64_t nv, number(t[1], 0, 65535, line));
      ZANTHO_TRY(int64_t v, number(t[2], 0, 65535, line));
      non_volatile_ = uint16_t(nv);
      volatile_ = uint16_t(v);
      return ok_status();
    }
    if (d == ".custom_syscalls") {
      ZANTHO_CHECK(want(1));
      ZANTHO_TRY(int64_t v, number(t[1], 0, 65535, line));
      custom_ = uint16_t(v);
      return ok_status();
    }
    if (d == ".entry") {
      ZANTHO_CHECK(want(1));
      // A numeric operand sets an address; any other word names a label resolved in entry_point.
      if (auto v = parse_int(t[1].text); v && t[1].kind == Token::Word) {
        ZANTHO_TRY(int64_t e, number(t[1], 0, 0xffffffffLL, line));
        entry_ = uint32_t(e);
      } else {
        entry_label_ = t[1].text;
        entry_line_ = line;
      }
      return ok_status();
    }
    if (d == ".header_offset") {
      ZANTHO_CHECK(want(1));
      ZANTHO_TRY(int64_t v, number(t[1], 0, 0xffffffffLL, line));
      header_offset_ = uint32_t(v);
      return ok_status();
    }
    // .header_bytes keeps the last value given, .trailer accumulates, and .bytes goes straight
    // into the code.
    if (d == ".header_bytes" || d == ".trailer" || d == ".bytes") {
      ZANTHO_CHECK(want(1));
      if (t[1].kind != Token::Hex) return err(line, fmt::format("{} takes x\"..\" bytes", d));
      if (d == ".header_bytes") header_bytes_ = t[1].bytes;
      else if (d == ".trailer") trailer_.insert(trailer_.end(), t[1].bytes.begin(), t[1].bytes.end());
      else code_.insert(code_.end(), t[1].bytes.begin(), t[1].bytes.end());
      return ok_status();
    }
    if (d == ".byte") {
      for (size_t i = 1; i < t.size(); ++i) {
        // The range -128..255 lets both -1 and 255 give 0xFF.
        ZANTHO_TRY(int64_t v, number(t[i], -128, 255, line));
        code_.push_back(uint8_t(v));
      }
      return ok_status();
    }
    // .func defines its label at an InitStack instruction carrying args and locals as signed
    // bytes.
    if (d == ".func") {
      ZANTHO_CHECK(want(3));
      ZANTHO_CHECK(define(t[1].text, line));
      ZANTHO_TRY(int64_t args, number(t[2], -128, 127, line));
      ZANTHO_TRY(int64_t locals, number(t[3], -128, 127, line));
      code_.push_back(uint8_t(Op::InitStack));
      code_.push_back(uint8_t(args));
      code_.push_back(uint8_t(locals));
      return ok_status();
    }
    return err(line, fmt::format("unknown directive '{}'", d));
  }

  // Accepts an opcode name, or a number below kOpcodeCount with or without "op": "op12" and "12"
  // both give 12.
  std::optional<uint8_t> mnemonic(const std::string& word) {
    if (auto op = opcode_by_name(word)) return op;
    std::string_view digits = word;
    if (digits.starts_with("op")) digits.remove_prefix(2);
    if (auto v = parse_int(digits); v && *v >= 0 && *v < kOpcodeCount) return uint8_t(*v);
    return std::nullopt;
  }

  Status instruction(const std::vector<Token>& t, int line) {
    auto op = t[0].kind == Token::Word ? mnemonic(t[0].text) : std::nullopt;
    if (!op) return err(line, fmt::format("unknown mnemonic '{}'", t[0].text));
    const Operands kind = kOpcodes[*op].operands;
    // The operand count comes from the opcode table: none, two for I8I8, one otherwise.
    const size_t expected = kind == Operands::None ? 0 : kind == Operands::I8I8 ? 2 : 1;
    if (t.size() != expected + 1)
      return err(line, fmt::format("{} takes {} operand(s)", kOpcodes[*op].name, expected));
    code_.push_back(*op);
    switch (kind) {
      case Operands::None: break;
      case Operands::I8: {
        ZANTHO_TRY(int64_t v, number(t[1], -128, 127, line));
        code_.push_back(uint8_t(v));
        break;
      }
      case Operands::I8I8: {
        ZANTHO_TRY(int64_t a, number(t[1], -128, 127, line));
        ZANTHO_TRY(int64_t b, number(t[2], -128, 127, line));
        code_.push_back(uint8_t(a));
        code_.push_back(uint8_t(b));
        break;
      }
      case Operands::U16: {
        int64_t v;
        // A syscall operand that is not a number is looked up by its encoded bytes; the second
        // .syscall line gives index 1.
        if (*op == uint8_t(Op::Syscall) && !parse_int(t[1].text)) {
          ZANTHO_TRY(auto name, string_bytes(t[1], line));
          int64_t found = -1;
          for (size_t i = 0; i < syscalls_.size(); ++i)
            if (syscalls_[i].name == name) {
              found = int64_t(i);
              break;
            }
          if (found < 0) return err(line, fmt::format("syscall '{}' is not in the table", t[1].text));
          v = found;
        } else {
          ZANTHO_TRY(v, number(t[1], 0, 65535, line));
        }
        append_u16(code_, uint16_t(v));
        break;
      }
      case Operands::I16: {
        // Signed and unsigned inputs share 16 bits, so -1 writes 0xFFFF.
        ZANTHO_TRY(int64_t v, number(t[1], -32768, 65535, line));
        append_u16(code_, uint16_t(v));
        break;
      }
      case Operands::U32: ZANTHO_CHECK(address(t[1], line)); break;
      case Operands::I32: {
        // A non-numeric word is taken as a label and becomes a fixup.
        if (t[1].kind == Token::Word && !parse_int(t[1].text)) {
          ZANTHO_CHECK(address(t[1], line));  // a label's address, for ThreadStart and the like
          break;
        }
        ZANTHO_TRY(int64_t v, number(t[1], INT32_MIN, UINT32_MAX, line));
        append_u32(code_, uint32_t(v));
        break;
      }
      case Operands::F32: {
        uint32_t bits;
        const std::string& s = t[1].text;
        // '#' gives raw bits: "#1065353216" (0x3F800000) is 1.0f.
        if (t[1].kind == Token::Word && s.size() > 1 && s[0] == '#') {
          auto v = parse_int(std::string_view(s).substr(1));
          if (!v || *v < 0 || *v > 0xffffffffLL) return err(line, "bad float bits");
          bits = uint32_t(*v);
        } else {
          auto f = parse_f32(s);
          if (t[1].kind != Token::Word || !f) return err(line, fmt::format("bad float '{}'", s));
          std::memcpy(&bits, &*f, 4);
        }
        append_u32(code_, bits);
        break;
      }
      case Operands::String: {
        // A string needs a quoted or hex token; the output is a length byte followed by the bytes.
        if (t[1].kind == Token::Word) return err(line, "push_string takes a quoted or x\"..\" string");
        ZANTHO_TRY(auto bytes, string_bytes(t[1], line));
        if (bytes.size() > 255) return err(line, "string longer than 255 bytes");
        code_.push_back(uint8_t(bytes.size()));
        code_.insert(code_.end(), bytes.begin(), bytes.end());
        break;
      }
    }
    return ok_status();
  }

  Nls nls_;
  // A view, so the name passed to assemble must outlive the run.
  std::string_view name_;
  std::vector<uint8_t> code_;
  std::map<std::string, uint32_t> labels_;
  std::map<std::string, int> label_lines_;
  std::vector<Fixup> fixups_;
  std::vector<SyscallDef> syscalls_;
  std::vector<uint8_t> title_;
  std::optional<std::vector<uint8_t>> header_bytes_;
  std::vector<uint8_t> trailer_;
  std::optional<uint32_t> header_offset_;
  std::optional<uint32_t> entry_;
  std::optional<std::string> entry_label_;
  int entry_line_ = 0;
  uint16_t non_volatile_ = 0, volatile_ = 0, custom_ = 0;
  uint8_t screen_mode_ = 0, reserved_ = 0;
};

}  // namespace

// A fresh Assembler per call, so no labels or fixups carry over between sources.
Result<std::vector<uint8_t>> assemble(std::string_view source, Nls nls, std::string_view name) {
  return Assembler(nls, name).run(source);
}

}  // namespace zantho::hcbasm
