#include "png_io.hpp"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace zantho::picture {

Result<RgbaImage> read_png(std::span<const uint8_t> file) {
  // libpng says only "Read Error" for a file of another kind.
  constexpr size_t kSignature = 8;
  if (file.size() < kSignature || png_sig_cmp(file.data(), 0, kSignature) != 0)
    return Error("not a PNG file (it does not start with the PNG signature)");
  RgbaImage out;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, file.data(), file.size()))
    return Error(std::string("damaged PNG file: ") + img.message);
  img.format = PNG_FORMAT_RGBA;
  // A picture stores each side in 16 bits and its pixels' size in 32; check the
  // header's claim before allocating for it.
  const uint64_t bytes = uint64_t{img.width} * img.height * 4;
  if (img.width > 65535 || img.height > 65535 || bytes > UINT32_MAX) {
    Error error("claims " + std::to_string(img.width) + "x" + std::to_string(img.height) +
                " pixels, more than a picture can hold (65535 per side, 4 GiB in all)");
    png_image_free(&img);
    return error;
  }
  out.width = img.width;
  out.height = img.height;
  out.rgba.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    Error error(std::string("damaged PNG file: ") + img.message);
    png_image_free(&img);
    return error;
  }
  return out;
}

Result<std::vector<uint8_t>> encode_png(const RgbaImage& image) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = image.width;
  img.height = image.height;
  img.format = PNG_FORMAT_RGBA;
  // The first call measures, the second writes.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) return Error(img.message);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.rgba.data(), 0, nullptr)) return Error(img.message);
  out.resize(size);
  return out;
}

}  // namespace zantho::picture
