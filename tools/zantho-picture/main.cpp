// zantho-picture: converts between PNG and the games' hzc1/NVSG pictures.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "picture_encoder.hpp"
#include "png_io.hpp"
#include "pictures/picture_file.hpp"

namespace {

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

constexpr zantho::tool::OptionSpec kOptions[] = {
    {"--type", "N"},          {"--offset", "X,Y"},   {"--uv", "U,V"},           {"--words", "A,B,C"},
    {"--level", "N"},         {"--entries", "N"},    {"--unpacked-size", "N"},  {"--header-size", "N"},
    {"--padding", "N"},       {"--truncate", "N"},   {"--corrupt", ""},         {"--magic", "XXXX"},
    {"--nvsg-magic", "XXXX"}, {"--entry", "N"},
};

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool parse_pair(const std::string& s, uint16_t& a, uint16_t& b) {
  return std::sscanf(s.c_str(), "%hu,%hu", &a, &b) == 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "zantho-picture: %s\n", message.c_str());
  return 1;
}

int encode(const CommandLine& line) {
  zantho::picture::EncodeOptions o;
  bool entries_given = false;
  for (const GivenOption& given : line.options) {
    const std::string_view a = given.name;
    const std::string& v = given.value;
    if (a == "--type") o.texture_type = static_cast<uint16_t>(std::stoul(v));
    else if (a == "--offset") { if (!parse_pair(v, o.offset_x, o.offset_y)) return fail("bad --offset"); }
    else if (a == "--uv") { if (!parse_pair(v, o.u, o.v)) return fail("bad --uv"); }
    else if (a == "--words") {
      unsigned w1 = 0, w2 = 0, w3 = 0;
      if (std::sscanf(v.c_str(), "%u,%u,%u", &w1, &w2, &w3) != 3) return fail("bad --words");
      o.word1 = static_cast<uint16_t>(w1); o.word2 = w2; o.word3 = w3;
    }
    else if (a == "--level") o.level = std::stoi(v);
    else if (a == "--entries") { o.entry_count = static_cast<uint32_t>(std::stoul(v)); entries_given = true; }
    else if (a == "--unpacked-size") o.unpacked_size = static_cast<uint32_t>(std::stoul(v));
    else if (a == "--header-size") o.header_size = static_cast<uint32_t>(std::stoul(v));
    else if (a == "--padding") o.header_padding = static_cast<uint32_t>(std::stoul(v));
    else if (a == "--truncate") o.truncate_stream = std::stoul(v);
    else if (a == "--corrupt") o.corrupt_stream = true;
    else if (a == "--magic") o.magic = v;
    else if (a == "--nvsg-magic") o.nvsg_magic = v;
    else return zantho::tool::usage_error(kTool, "option '" + std::string(a) + "' does not apply to encode");
  }
  const std::string out_path = line.operands.size() > 1 ? line.operands[1] : std::string();
  const std::vector<std::string> inputs(line.operands.begin() + std::min<size_t>(2, line.operands.size()),
                                        line.operands.end());
  if (out_path.empty() || inputs.empty()) return fail("encode needs OUT.hzc and at least one PNG");
  std::vector<uint8_t> raw;
  for (const auto& in : inputs) {
    auto read = zantho::picture::read_png(in);
    if (!read) return fail(in + ": " + read.error().to_string());
    const zantho::picture::RgbaImage& img = *read;
    if (raw.empty()) {
      o.width = static_cast<uint16_t>(img.width);
      o.height = static_cast<uint16_t>(img.height);
    } else if (img.width != o.width || img.height != o.height) {
      return fail(in + ": every entry must have the size of the first");
    }
    if (img.width > 65535 || img.height > 65535) return fail(in + ": too large");
    auto stored = zantho::picture::stored_from_rgba(o.texture_type, img.rgba);
    raw.insert(raw.end(), stored.begin(), stored.end());
  }
  if (!entries_given) o.entry_count = static_cast<uint32_t>(inputs.size());
  if (!write_file(out_path, zantho::picture::encode(o, raw))) return fail("cannot write " + out_path);
  return 0;
}

int decode(const CommandLine& line, bool info_only) {
  uint32_t entry = 0;
  for (const GivenOption& given : line.options) {
    if (given.name == "--entry" && !info_only) entry = static_cast<uint32_t>(std::stoul(given.value));
    else
      return zantho::tool::usage_error(kTool, "option '" + std::string(given.name) + "' does not apply to " +
                                                  line.operands[0]);
  }
  if (line.operands.size() > (info_only ? 2u : 3u)) return zantho::tool::usage_error(kTool, "too many arguments");
  const std::string in_path = line.operands.size() > 1 ? line.operands[1] : std::string();
  const std::string out_path = line.operands.size() > 2 ? line.operands[2] : std::string();
  if (in_path.empty() || (!info_only && out_path.empty())) return fail("decode needs IN.hzc and OUT.png");
  std::vector<uint8_t> bytes;
  if (!read_file(in_path, bytes)) return fail("cannot read " + in_path);
  using zantho::TextureType;
  auto tex = zantho::NvsgTexture::parse(bytes, {TextureType::Single24Bit, TextureType::Single32Bit,
                                                TextureType::Multi32Bit, TextureType::Single8Bit,
                                                TextureType::Single1Bit});
  if (!tex.ok()) return fail(in_path + ": " + tex.error().to_string());
  if (info_only) {
    std::printf("type %s\nsize %ux%u\noffset %u,%u\nuv %u,%u\nentries %u (%zu complete)\nunpacked %u\n",
                std::string(zantho::texture_type_name(tex->texture_type)).c_str(), tex->width, tex->height,
                tex->offset_x, tex->offset_y, tex->u, tex->v, tex->entry_count, tex->entries.size(),
                tex->unpacked_size);
    return 0;
  }
  auto img = tex->get_texture(entry);
  if (!img.ok()) return fail(in_path + ": " + img.error().to_string());
  zantho::picture::RgbaImage out{img->width, img->height, img->to_rgba8().pixels};
  if (auto st = zantho::picture::write_png(out_path, out); !st) return fail(out_path + ": " + st.error().to_string());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = zantho::tool::parse_command_line(kTool, kOptions, argc, argv);
  if (line.exit_status) return *line.exit_status;
  if (line.operands.empty()) return zantho::tool::usage_error(kTool, "no command");
  const std::string& cmd = line.operands[0];
  try {
    if (cmd == "encode") return encode(line);
    if (cmd == "decode") return decode(line, false);
    if (cmd == "info") return decode(line, true);
  } catch (const std::exception& e) {  // std::stoul on a malformed number
    return fail(std::string("bad number: ") + e.what());
  }
  return zantho::tool::usage_error(kTool, "unknown command '" + cmd + "'");
}
