// zantho-picture: converts between PNG and the games' hzc1/NVSG pictures.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
)";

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

int encode(int argc, char** argv) {
  zantho::picture::EncodeOptions o;
  std::vector<std::string> inputs;
  std::string out_path;
  bool entries_given = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--type") o.texture_type = static_cast<uint16_t>(std::stoul(next()));
    else if (a == "--offset") { if (!parse_pair(next(), o.offset_x, o.offset_y)) return fail("bad --offset"); }
    else if (a == "--uv") { if (!parse_pair(next(), o.u, o.v)) return fail("bad --uv"); }
    else if (a == "--words") {
      unsigned w1 = 0, w2 = 0, w3 = 0;
      if (std::sscanf(next().c_str(), "%u,%u,%u", &w1, &w2, &w3) != 3) return fail("bad --words");
      o.word1 = static_cast<uint16_t>(w1); o.word2 = w2; o.word3 = w3;
    }
    else if (a == "--level") o.level = std::stoi(next());
    else if (a == "--entries") { o.entry_count = static_cast<uint32_t>(std::stoul(next())); entries_given = true; }
    else if (a == "--unpacked-size") o.unpacked_size = static_cast<uint32_t>(std::stoul(next()));
    else if (a == "--header-size") o.header_size = static_cast<uint32_t>(std::stoul(next()));
    else if (a == "--padding") o.header_padding = static_cast<uint32_t>(std::stoul(next()));
    else if (a == "--truncate") o.truncate_stream = std::stoul(next());
    else if (a == "--corrupt") o.corrupt_stream = true;
    else if (a == "--magic") o.magic = next();
    else if (a == "--nvsg-magic") o.nvsg_magic = next();
    else if (!a.empty() && a[0] == '-') return fail("unknown option " + a);
    else if (out_path.empty()) out_path = a;
    else inputs.push_back(a);
  }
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

int decode(int argc, char** argv, bool info_only) {
  std::string in_path, out_path;
  uint32_t entry = 0;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--entry" && i + 1 < argc) entry = static_cast<uint32_t>(std::stoul(argv[++i]));
    else if (in_path.empty()) in_path = a;
    else out_path = a;
  }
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
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string cmd = argv[1];
  try {
    if (cmd == "encode") return encode(argc, argv);
    if (cmd == "decode") return decode(argc, argv, false);
    if (cmd == "info") return decode(argc, argv, true);
  } catch (const std::exception& e) {  // std::stoul on a malformed number
    return fail(std::string("bad number: ") + e.what());
  }
  return fail("unknown command " + cmd + " (try --help)");
}
