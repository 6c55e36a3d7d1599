// The script assembler and disassembler: encodings, errors, and byte-exact round trips.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "vm/asm/hcbasm.hpp"
#include "vm/opcode.hpp"
#include "vm/parser.hpp"

namespace zantho {
namespace {

// Records a failure without stopping the test and hands back an empty vector, so the caller goes
// on and its own checks fail.
std::vector<uint8_t> must_assemble(std::string_view src, Nls nls = Nls::UTF8) {
  auto r = hcbasm::assemble(src, nls);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? *r : std::vector<uint8_t>{};
}

// The check is byte-exact: disassembling and then reassembling must give back the whole file
// unchanged. An ASSERT failing here leaves only this helper, not the test.
void expect_round_trip(const std::vector<uint8_t>& file, Nls nls) {
  auto text = hcbasm::disassemble(file, nls);
  ASSERT_TRUE(text.ok()) << text.error().to_string();
  auto again = hcbasm::assemble(*text, nls);
  ASSERT_TRUE(again.ok()) << again.error().to_string() << "\n" << *text;
  EXPECT_EQ(*again, file) << *text;
}

TEST(Hcbasm, EncodesOperandsLittleEndian) {
  auto ok = must_assemble(".syscall A 0\n.syscall B 2\nmain:\n push_i32 -2\n push_i16 0x1234\n push_f32 1.0\n"
                          " syscall B\n call main\n init_stack 1 -1\n op26\n 27\n");
  // The file opens with a 4-byte header offset; the next 26 bytes are the code: push_i32 5,
  // push_i16 3, push_f32 5, syscall 3, call 5, init_stack 3 and the two bare opcodes 1 each.
  const std::vector<uint8_t> code(ok.begin() + 4, ok.begin() + 4 + 26);
  // Operands are little-endian: -2 becomes fe ff ff ff and 1.0 becomes 00 00 80 3f. Syscall B is
  // table index 1, written 01 00, and call main targets address 4, the first byte after the header
  // offset.
  EXPECT_EQ(code, (std::vector<uint8_t>{10, 0xfe, 0xff, 0xff, 0xff, 11, 0x34, 0x12, 13, 0, 0, 0x80, 0x3f, 3, 1, 0,
                                        2, 4, 0, 0, 0, 1, 1, 0xff, 26, 27}));
  auto p = Parser::from_bytes(ok, Nls::UTF8);
  ASSERT_TRUE(p.ok());
  // The header starts right after the code, at 4 + 26 = 30.
  EXPECT_EQ(p->header_offset, 30u);
  EXPECT_EQ(p->entry_point, 4u);
}

TEST(Hcbasm, ErrorsNameTheLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"main:\n pus 1\n", "line 2: unknown mnemonic 'pus'"},
      {"main:\n 40\n", "line 2: unknown mnemonic '40'"},
      {"main:\n jmp nowhere\n", "line 2: unknown label 'nowhere'"},
      {"main:\nmain:\n", "line 2: label 'main' defined twice"},
      {"main:\n push_i8 128\n", "line 2: 128 is out of range -128..127"},
      {"main:\n syscall Missing\n", "line 2: syscall 'Missing' is not in the table"},
      {"main:\n push_string \"open\n", "line 2: unterminated string"},
      {"main:\n push_string x\"4\"\n", "line 2: odd number of hex digits"},
      {".title x\"zz\"\nmain:\n nop\n", "line 1: bad hex digit 'z'"},
      {"main:\n add 1\n", "line 2: add takes 0 operand(s)"},
      {".entry later\n", "line 1: unknown label 'later'"},
      {".title \"" + std::string(256, 'T') + "\"\nmain:\n nop\n", "line 1: title longer than 255 bytes"},
      {"main:\n nop\n.syscall " + std::string(256, 'S') + " 0\n", "line 3: syscall name 'SSS"},
      // No code where the script would start: the player refuses such a file.
      {"", "no entry point: no code to run"},
      {"; a comment\n.title \"T\"\n.globals 1 1\n", "no entry point: no code to run"},
      {" nop\nmain:\n", "line 2: no code after the entry label 'main'"},
      {".entry done\n nop\ndone:\n", "line 1: no code after the entry label 'done'"},
  };
  // Each message is matched as a substring, so the long-name case only needs the start of the
  // name.
  for (const auto& [src, msg] : cases) {
    auto r = hcbasm::assemble(src, Nls::UTF8);
    ASSERT_FALSE(r.ok()) << src;
    EXPECT_NE(r.error().to_string().find(msg), std::string::npos) << r.error().to_string();
  }
  // With the source's name: "NAME:LINE: message", and "NAME: message" for the whole source.
  EXPECT_EQ(hcbasm::assemble("main:\n pus 1\n", Nls::UTF8, "game.asm").error().to_string(),
            "game.asm:2: unknown mnemonic 'pus'");
  EXPECT_EQ(hcbasm::assemble("main:\n push_string \"open\n", Nls::UTF8, "game.asm").error().to_string(),
            "game.asm:2: unterminated string");
  EXPECT_EQ(hcbasm::assemble("", Nls::UTF8, "game.asm").error().to_string(),
            "game.asm: no entry point: no code to run (a 'main:' label, or .entry, names where it starts)");
}

// Without .entry or main the script starts at its first instruction; an address
// given to .entry, and a hand-written header, are taken as they are.
TEST(Hcbasm, EntryPointDefaults) {
  // With no label and no .entry, the script starts at its first instruction, byte 4.
  auto first = Parser::from_bytes(must_assemble(" nop\n ret\n"), Nls::UTF8);
  ASSERT_TRUE(first.ok()) << first.error().to_string();
  EXPECT_EQ(first->entry_point, 4u);
  auto labelled = Parser::from_bytes(must_assemble(" nop\nmain:\n ret\n"), Nls::UTF8);
  ASSERT_TRUE(labelled.ok());
  // The one-byte nop before main moves the entry to 5.
  EXPECT_EQ(labelled->entry_point, 5u);
  // An .entry with a bare address needs no label and no code after it.
  EXPECT_EQ(must_assemble(".entry 0x40\n").size(), 19u);
  // A hand-written header is copied as given: the 4-byte offset, 4, then the single byte 01.
  EXPECT_EQ(must_assemble(".header_bytes x\"01\"\n"), (std::vector<uint8_t>{4, 0, 0, 0, 1}));
}

TEST(Hcbasm, StringsUseTheChosenEncoding) {
  for (Nls nls : {Nls::ShiftJIS, Nls::GBK, Nls::UTF8}) {
    // The title holds an escaped quote, the first string a tab escape and the second string hex
    // bytes, so every escape form goes through each encoding.
    auto file = must_assemble(".title \"T\\\"1\"\nmain:\n push_string \"a\\tb\"\n push_string x\"41 00 42\"\n", nls);
    auto p = Parser::from_bytes(file, nls);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->title, "T\"1");
    // The first push_string's text starts at 6, after the 4-byte header offset, the opcode and the
    // length byte; 3 is the byte length of the text.
    auto raw = p->read_cstring(6, 3);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(*raw, "a\tb");
    expect_round_trip(file, nls);
  }
  auto utf8 = must_assemble("main:\n push_string \"é\"\n", Nls::UTF8);
  // Index 5 is that push_string's length byte.
  EXPECT_EQ(utf8[5], 2);  // two UTF-8 bytes
}

// Every place source text is written into the game's encoding refuses what the
// encoding cannot hold, rather than writing a stand-in such as "&#8364;".
TEST(Hcbasm, TextTheEncodingCannotHoldNamesItsLine) {
  struct Case {
    Nls nls;
    std::string src;
    std::string message;
  };
  // The euro sign has no Shift_JIS form and the emoji has no GBK form; the UTF-8 cases use broken
  // byte sequences instead.
  const std::string euro = "\xE2\x82\xAC", emoji = "\xF0\x9F\x98\x80";
  const std::string euro_sjis = "'" + euro + "' (U+20AC) cannot be written in Shift_JIS";
  const Case cases[] = {
      {Nls::ShiftJIS, "main:\n push_string \"" + euro + "\"\n", "line 2: " + euro_sjis},
      {Nls::GBK, ".title \"" + emoji + "\"\nmain:\n nop\n",
       "line 1: '" + emoji + "' (U+1F600) cannot be written in GBK"},
      {Nls::ShiftJIS, "main:\n nop\n.syscall \"Pay" + euro + "\" 1\n", "line 3: " + euro_sjis},
      {Nls::UTF8, ".syscall Pay\xFF 1\nmain:\n nop\n", "line 1: byte 0xFF is not valid UTF-8"},
      {Nls::ShiftJIS, ".syscall A 0\nmain:\n syscall \"" + euro + "\"\n", "line 3: " + euro_sjis},
      {Nls::UTF8, "main:\n push_string \"ok\"\n push_string \"\xE3\x81\"\n",
       "line 3: bytes 0xE3 0x81 are not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = hcbasm::assemble(c.src, c.nls);
    // A case that assembles is marked failed and skipped, so the remaining cases still run.
    if (r.ok()) {
      ADD_FAILURE() << "assembled: " << c.src;
      continue;
    }
    // The whole message must match, including the line number and the code point.
    EXPECT_EQ(r.error().to_string(), c.message) << c.src;
  }
}

// Text each encoding holds is written in it, reads back the same, and round-trips.
TEST(Hcbasm, TextTheEncodingHoldsIsKept) {
  const std::pair<Nls, std::string> cases[] = {
      {Nls::ShiftJIS, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xEF\xBD\xB1"},  // 日本語ｱ
      {Nls::GBK, "\xE4\xB8\xAD\xE6\x96\x87\xE2\x82\xAC"},                  // 中文€
      {Nls::UTF8, "\xE2\x82\xAC\xF0\x9F\x98\x80\xE6\x97\xA5"},            // €😀日
  };
  for (const auto& [nls, text] : cases) {
    // The same text goes into the title, a syscall name, a pushed string and a syscall reference,
    // which covers each place where text is encoded.
    auto file = must_assemble(".title \"" + text + "\"\n.syscall \"" + text + "\" 0\nmain:\n push_string \"" + text +
                                  "\"\n syscall \"" + text + "\"\n",
                              nls);
    auto p = Parser::from_bytes(file, nls);
    ASSERT_TRUE(p.ok()) << p.error().to_string();
    EXPECT_EQ(p->title, text);
    ASSERT_EQ(p->syscalls.size(), 1u);
    EXPECT_EQ(p->syscalls[0].name, text);
    // file[5] is the pushed string's length byte, so the read takes exactly the encoded text.
    auto pushed = p->read_cstring(6, file[5]);
    ASSERT_TRUE(pushed.ok());
    EXPECT_EQ(*pushed, text);
    expect_round_trip(file, nls);
  }
}

TEST(Hcbasm, EveryOpcodeRoundTrips) {
  // The header uses every directive, including a syscall name with a space, a repeated name and a
  // trailer, so the disassembler must reproduce all of them.
  std::string src = ".title \"all\"\n.screen_mode 9\n.reserved 3\n.globals 7 2\n.syscall \"Two Words\" 1\n"
                    ".syscall S 0\n.syscall S 0\n.custom_syscalls 4\n.trailer x\"01 02\"\nmain:\n";
  // Each opcode gets one line with operands in its own form; syscall gets 1, an index inside the
  // three-entry table, while other U16 operands take the top value 65535.
  for (uint8_t op = 0; op < kOpcodeCount; ++op) {
    src += " " + std::string(kOpcodes[op].name);
    switch (kOpcodes[op].operands) {
      case Operands::None: break;
      case Operands::I8: src += " -5"; break;
      case Operands::I8I8: src += " 2 3"; break;
      case Operands::U16: src += op == uint8_t(Op::Syscall) ? " 1" : " 65535"; break;
      case Operands::I16: src += " -300"; break;
      case Operands::U32: src += " main"; break;
      case Operands::I32: src += " 123456"; break;
      // The # form gives the operand as a hex bit pattern, which must come back unchanged.
      case Operands::F32: src += " #0x7fc00001"; break;
      case Operands::String: src += " \"s\""; break;
    }
    src += "\n";
  }
  // Jump targets outside the code, negative zero and the subnormal 1e-40 must all come back byte
  // for byte.
  src += " jmp 0x3\n call 0xfffffff0\n push_f32 -0.0\n push_f32 1e-40\n";
  expect_round_trip(must_assemble(src), Nls::UTF8);
}

TEST(Hcbasm, MalformedFixturesRoundTrip) {
  const char* sources[] = {
      // An opcode outside the table and an instruction cut by the header.
      "main:\n .byte 0x28 0xff\n .byte 10 1 2\n",
      // A header offset that points nowhere: listed as raw bytes.
      ".header_offset 0xfffffff0\n.header_bytes x\"\"\nmain:\n push_i8 1\n",
      // A hand-written header with a cut custom count.
      ".header_bytes x\"04 00 00 00 00 00 00 00 00 00 00 01 00 01 01 58 00\"\nmain:\n nop\n",
  };
  // Each of these files is valid only as raw bytes, so the disassembler has to list them in a form
  // that reassembles to the same file.
  for (const char* s : sources) expect_round_trip(must_assemble(s), Nls::UTF8);
}

TEST(Hcbasm, RandomCodeAreasRoundTrip) {
  // The fixed seed makes the 200 rounds the same on every run.
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> code(rng() % 64);
    // About one byte in three is drawn from 0 to 47; the rest come from the whole byte range.
    for (auto& b : code) b = uint8_t(rng() % 3 == 0 ? rng() % 48 : rng());
    // The second syscall name is written with a backslash in the source, so a name with an escape
    // must round-trip too.
    std::string src = ".syscall A 1\n.syscall \"\\x\" 2\nmain:\n .bytes x\"";
    for (uint8_t b : code) src += fmt::format("{:02x}", b);
    src += "\"\n";
    // An empty .bytes leaves nothing after main, and assembly refuses that.
    if (code.empty()) {
      EXPECT_FALSE(hcbasm::assemble(src, Nls::ShiftJIS).ok()) << "nothing to run at main";
      continue;
    }
    expect_round_trip(must_assemble(src), Nls::ShiftJIS);
  }
}

}  // namespace
}  // namespace zantho
