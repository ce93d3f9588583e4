#pragma once

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "browser/runtime/base64.h"

namespace cef_runtime_testing {

// A PNG of one colour (RGBA as stored in the file), base64-encoded as the screencast sends it.
inline std::string SolidPng(int width, int height, const uint8_t rgba[4]) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], rgba, 4);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string png(size, '\0');
  png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr);
  png.resize(size);
  return cef_runtime::Base64Encode(png);
}

}  // namespace cef_runtime_testing
