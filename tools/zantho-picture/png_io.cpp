#include "png_io.hpp"

#include <png.h>

#include <cstring>

namespace zantho::picture {

Result<RgbaImage> read_png(const std::string& path) {
  RgbaImage out;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return Error(img.message);
  img.format = PNG_FORMAT_RGBA;
  out.width = img.width;
  out.height = img.height;
  out.rgba.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    Error error(img.message);
    png_image_free(&img);
    return error;
  }
  return out;
}

Status write_png(const std::string& path, const RgbaImage& image) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = image.width;
  img.height = image.height;
  img.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&img, path.c_str(), 0, image.rgba.data(), 0, nullptr)) return Error(img.message);
  return ok_status();
}

}  // namespace zantho::picture
