// zantho-picture: converts between PNG and the games' hzc1/NVSG pictures.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "guarded_main.hpp"
#include "tool_files.hpp"
#include "picture_encoder.hpp"
#include "png_io.hpp"
#include "pictures/picture_file.hpp"

namespace {

// The help text given to the command-line helpers through kTool. Every option it lists also
// appears in kOptions.
constexpr const char* kUsage = R"(usage:
  zantho-picture encode OUT.hzc IN.png [IN2.png ...] [options]
      Writes the PNG files as one picture; several files become entries of
      equal size (type 2).
      --type N            0 24-bit, 1 32-bit (default), 2 several 32-bit, 3 8-bit, 4 1-bit
      --offset X,Y        placement offset        --uv U,V   origin point
      --words A,B,C       the three unused header words
      --level N           zlib level 0..9
    For damaged files (tests):
      --entries N         declared entry count (default: the number of inputs)
      --unpacked-size N   declared unpacked size  --header-size N   declared header size
      --padding N         bytes between header and stream
      --truncate N        cut N bytes off the stream   --corrupt   damage the stream
      --magic XXXX        container magic          --nvsg-magic XXXX  header magic
  zantho-picture decode IN.hzc OUT.png [--entry N]
      Writes one entry as RGBA PNG (8- and 1-bit pictures as white with alpha).
  zantho-picture info IN.hzc
      Prints the header fields.
  zantho-picture -h|--help|--version
)";

using zantho::tool::CommandLine;
using zantho::tool::GivenOption;

const zantho::tool::ToolInfo kTool{"zantho-picture", kUsage};

// Each accepted option with the form of its value. --corrupt has an empty form, and
// read_encode_options reads no value for it.
constexpr zantho::tool::OptionSpec kOptions[] = {
    {"--type", "N"},          {"--offset", "X,Y"},   {"--uv", "U,V"},           {"--words", "A,B,C"},
    {"--level", "N"},         {"--entries", "N"},    {"--unpacked-size", "N"},  {"--header-size", "N"},
    {"--padding", "N"},       {"--truncate", "N"},   {"--corrupt", ""},         {"--magic", "XXXX"},
    {"--nvsg-magic", "XXXX"}, {"--entry", "N"},
};

// Used for failures after the command line was accepted: the message goes to stderr and the status
// is 1. Bad arguments go through usage() instead.
int fail(const std::string& message) {
  std::fprintf(stderr, "zantho-picture: %s\n", message.c_str());
  return 1;
}

int usage(const std::string& message) { return zantho::tool::usage_error(kTool, message); }

// Reads VALUE as numbers separated by commas, one for each of `out`, each from 0
// to its bound in `hi`; "" or the usage error's message naming OPTION and FORM.
std::string read_numbers(std::string_view option, std::string_view form, const std::string& value,
                         std::initializer_list<uint64_t> hi, std::initializer_list<uint64_t*> out) {
  // The number of parts must equal the number of outputs, so "--offset 5" fails here. Each part is
  // then checked against the bound at the same position in `hi`.
  const auto parts = zantho::tool::split_value(value, ',');
  if (parts.size() != out.size())
    return "option '" + std::string(option) + "' needs " + std::string(form) + ", not '" + value + "'";
  for (size_t i = 0; i < parts.size(); ++i)
    if (auto error = zantho::tool::read_number(option, parts[i], 0, hi.begin()[i], *out.begin()[i]); !error.empty())
      return error;
  return {};
}

// The encoder's options from the command line; "" or the usage error's message.
std::string read_encode_options(const CommandLine& line, zantho::picture::EncodeOptions& o, bool& entries_given) {
  using zantho::tool::read_number;
  // The upper bounds of the 16- and 32-bit header fields.
  constexpr uint64_t k16 = UINT16_MAX, k32 = UINT32_MAX;
  for (const GivenOption& given : line.options) {
    const std::string_view a = given.name;
    const std::string& v = given.value;
    std::string error;
    // Scratch space for the comma-separated options. The header fields are assigned even when a
    // read failed, but the error check below returns before those values are used.
    uint64_t n[3] = {};
    if (a == "--type") {
      error = read_number(a, v, uint16_t{0}, uint16_t{4}, o.texture_type);
    } else if (a == "--offset" || a == "--uv") {
      error = read_numbers(a, a == "--uv" ? "U,V" : "X,Y", v, {k16, k16}, {&n[0], &n[1]});
      (a == "--uv" ? o.u : o.offset_x) = static_cast<uint16_t>(n[0]);
      (a == "--uv" ? o.v : o.offset_y) = static_cast<uint16_t>(n[1]);
    } else if (a == "--words") {
      error = read_numbers(a, "A,B,C", v, {k16, k32, k32}, {&n[0], &n[1], &n[2]});
      o.word1 = static_cast<uint16_t>(n[0]);
      o.word2 = static_cast<uint32_t>(n[1]);
      o.word3 = static_cast<uint32_t>(n[2]);
    } else if (a == "--level") {
      // The level is passed to compress2, which takes 0 (store only) to 9.
      error = read_number(a, v, 0, 9, o.level);
    } else if (a == "--entries") {
      error = read_number(a, v, uint32_t{0}, UINT32_MAX, o.entry_count);
      // Tells encode not to replace this count with the number of inputs, so a declared count that
      // disagrees with the entries (0 included) survives.
      entries_given = true;
    } else if (a == "--unpacked-size" || a == "--header-size") {
      uint32_t size = 0;
      // Setting the optional replaces encode's default of the raw length or 32 plus the padding.
      error = read_number(a, v, uint32_t{0}, UINT32_MAX, size);
      (a == "--header-size" ? o.header_size : o.unpacked_size) = size;
    } else if (a == "--padding") {
      // The declared header size is 32 plus the padding, in 32 bits.
      error = read_number(a, v, uint32_t{0}, uint32_t{UINT32_MAX - 32}, o.header_padding);
    } else if (a == "--truncate") {
      // Values longer than the stream are clamped by encode.
      error = read_number(a, v, size_t{0}, SIZE_MAX, o.truncate_stream);
    } else if (a == "--corrupt") {
      o.corrupt_stream = true;
    } else if (a == "--magic" || a == "--nvsg-magic") {
      // Magics shorter than four characters are allowed; put_magic pads them with zero bytes.
      if (v.size() > 4) error = "option '" + std::string(a) + "' needs at most 4 characters, not '" + v + "'";
      (a == "--magic" ? o.magic : o.nvsg_magic) = v;
    } else {
      // --entry is accepted by the parser but belongs only to decode.
      error = "option '" + std::string(a) + "' does not apply to encode";
    }
    if (!error.empty()) return error;
  }
  return {};
}

int encode(const CommandLine& line) {
  zantho::picture::EncodeOptions o;
  bool entries_given = false;
  if (auto error = read_encode_options(line, o, entries_given); !error.empty()) return usage(error);
  // operands[0] is the command word, operands[1] is the output and the rest are inputs. std::min
  // keeps begin()+2 from running past end() when only "encode" was given.
  const std::string out_path = line.operands.size() > 1 ? line.operands[1] : std::string();
  const std::vector<std::string> inputs(line.operands.begin() + std::min<size_t>(2, line.operands.size()),
                                        line.operands.end());
  if (out_path.empty() || inputs.empty()) return usage("encode needs OUT.hzc and at least one PNG");
  std::vector<uint8_t> raw;
  for (const auto& in : inputs) {
    const zantho::tool::FileBytes file = zantho::tool::read_input_file(in);
    if (!file.ok()) return fail(file.error);
    auto read = zantho::picture::read_png(file.bytes);
    if (!read) return fail(in + ": " + read.error().to_string());
    const zantho::picture::RgbaImage& img = *read;
    // The first input fixes the picture's size, and every later input must match it.
    if (raw.empty()) {
      o.width = static_cast<uint16_t>(img.width);
      o.height = static_cast<uint16_t>(img.height);
    } else if (img.width != o.width || img.height != o.height) {
      return fail(in + ": every entry must have the size of the first");
    }
    if (img.width > 65535 || img.height > 65535) return fail(in + ": too large");
    // All inputs are appended into one raw block. For example, two 4x4 PNGs with type 2 give 2 ×
    // 16 pixels × 4 bytes = 128 bytes.
    auto stored = zantho::picture::stored_from_rgba(o.texture_type, img.rgba);
    raw.insert(raw.end(), stored.begin(), stored.end());
  }
  if (!entries_given) o.entry_count = static_cast<uint32_t>(inputs.size());
  const std::vector<uint8_t> file = zantho::picture::encode(o, raw);
  // encode returns an empty vector only when zlib fails; otherwise it always writes at least the
  // 44 header bytes.
  if (file.empty()) return fail("cannot compress the pixels of " + inputs[0]);
  if (auto error = zantho::tool::write_output_file(out_path, file); !error.empty()) return fail(error);
  return 0;
}

// Serves both decode and info. info accepts no option at all, and decode accepts only --entry.
int decode(const CommandLine& line, bool info_only) {
  uint32_t entry = 0;
  for (const GivenOption& given : line.options) {
    if (given.name != "--entry" || info_only)
      return usage("option '" + std::string(given.name) + "' does not apply to " + line.operands[0]);
    if (auto error = zantho::tool::read_number("--entry", given.value, uint32_t{0}, UINT32_MAX, entry); !error.empty())
      return usage(error);
  }
  const std::string_view form = info_only ? "info needs IN.hzc" : "decode needs IN.hzc and OUT.png";
  // info takes at most "info IN", and decode at most "decode IN OUT"; the first extra operand is
  // named.
  if (line.operands.size() > (info_only ? 2u : 3u))
    return usage(std::string(form) + "; unexpected '" + line.operands[info_only ? 2 : 3] + "'");
  const std::string in_path = line.operands.size() > 1 ? line.operands[1] : std::string();
  const std::string out_path = line.operands.size() > 2 ? line.operands[2] : std::string();
  if (in_path.empty() || (!info_only && out_path.empty())) return usage(std::string(form));
  const zantho::tool::FileBytes file = zantho::tool::read_input_file(in_path);
  if (!file.ok()) return fail(file.error);
  const std::vector<uint8_t>& bytes = file.bytes;
  using zantho::TextureType;
  // All five texture types are accepted, so any well-formed picture can be inspected or decoded.
  auto tex = zantho::NvsgTexture::parse(bytes, {TextureType::Single24Bit, TextureType::Single32Bit,
                                                TextureType::Multi32Bit, TextureType::Single8Bit,
                                                TextureType::Single1Bit});
  if (!tex.ok()) return fail(in_path + ": " + tex.error().to_string());
  if (info_only) {
    // Prints the declared entry count next to the number of entries actually parsed, which shows
    // when a file claims more entries than it holds.
    std::printf("type %s\nsize %ux%u\noffset %u,%u\nuv %u,%u\nentries %u (%zu complete)\nunpacked %u\n",
                std::string(zantho::texture_type_name(tex->texture_type)).c_str(), tex->width, tex->height,
                tex->offset_x, tex->offset_y, tex->u, tex->v, tex->entry_count, tex->entries.size(),
                tex->unpacked_size);
    return 0;
  }
  auto img = tex->get_texture(entry);
  if (!img.ok()) return fail(in_path + ": " + img.error().to_string());
  // to_rgba8 gives the 8-bit RGBA pixels that libpng is asked to write.
  zantho::picture::RgbaImage out{img->width, img->height, img->to_rgba8().pixels};
  auto png = zantho::picture::encode_png(out);
  if (!png) return fail(out_path + ": " + png.error().to_string());
  if (auto error = zantho::tool::write_output_file(out_path, *png); !error.empty()) return fail(error);
  return 0;
}

}  // namespace

static int tool_main(int argc, char** argv) {
  const CommandLine line = zantho::tool::parse_command_line(kTool, kOptions, argc, argv);
  // A set exit_status means the parser has already finished the run, and that status is returned
  // unchanged.
  if (line.exit_status) return *line.exit_status;
  if (line.operands.empty()) return zantho::tool::usage_error(kTool, "no command");
  const std::string& cmd = line.operands[0];
  if (cmd == "encode") return encode(line);
  if (cmd == "decode") return decode(line, false);
  if (cmd == "info") return decode(line, true);
  return zantho::tool::usage_error(kTool, "unknown command '" + cmd + "'");
}

// All work runs inside guarded_main under the tool's name.
int main(int argc, char** argv) { return zantho::tool::guarded_main("zantho-picture", tool_main, argc, argv); }
