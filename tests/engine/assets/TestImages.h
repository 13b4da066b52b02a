/*
 * Makes encoded images in memory, so tests need no image files. Both functions fill a raw pixel
 * buffer, hand it to libpng or TurboJPEG and return the compressed bytes in a vector, throwing
 * std::runtime_error when the encoder reports failure.
 */
#pragma once
// Small images made at test time.
#include <png.h>
#include <turbojpeg.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace rttest {

// A w x h PNG whose pixel (x, y) is (x, y, 7, 255).
inline std::vector<std::uint8_t> MakePng(int w, int h) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      // The cast keeps the low eight bits, so the pattern repeats past 255: x = 300 stores 44.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
      p[3] = 255;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this call reports the size needed; the second call writes the image into
  // memory of that size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) throw std::runtime_error("png");
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error("png");
  out.resize(size);
  return out;
}

// A w x h JPEG of one grey.
inline std::vector<std::uint8_t> MakeJpeg(int w, int h) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 128);
  tjhandle tj = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &buf, &size, TJSAMP_444, 90, 0);
  std::vector<std::uint8_t> out;
  // Copied out before tjFree releases the buffer; the throw waits until both library resources are
  // released.
  if (rc == 0) out.assign(buf, buf + size);
  tjFree(buf);
  tjDestroy(tj);
  if (rc != 0) throw std::runtime_error("jpeg");
  return out;
}

}  // namespace rttest
