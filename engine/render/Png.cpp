// PNG files of device read-backs, through libpng.
#include "engine/render/GraphicsDevice.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace engine::render {

namespace {
// Closes the file at the end of the scope, also when an exception leaves it.
struct File {
  std::FILE* f;
  ~File() {
    if (f) std::fclose(f);
  }
};
// libpng requires that its error callback does not return. The message goes into the string given
// to png_create_write_struct, then control jumps back to the setjmp in WritePngBands.
[[noreturn]] void PngError(png_structp png, png_const_charp msg) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = msg;
  png_longjmp(png, 1);
}
// Replaces libpng's default handler, which prints warnings to stderr.
void PngWarning(png_structp, png_const_charp) {}

// Writes a PNG of width x height whose rows come from band(top, count, out):
// count rows starting at PNG row top, top row first, RGBA8.
void WritePngBands(const std::string& path, int width, int height, int bandRows,
                   const std::function<void(int, int, std::uint8_t*)>& band) {
  // The pixels go to a side file first, so an existing file at path stays whole if the write
  // fails.
  const std::string tmp = path + ".tmp";
  std::string err;
  {
    File file{std::fopen(tmp.c_str(), "wb")};
    if (!file.f) throw std::runtime_error(tmp + ": cannot open for writing");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
      png_destroy_write_struct(&png, nullptr);
      throw std::runtime_error(path + ": out of memory");
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // Holds one band and is reused for the next. It is allocated before setjmp, so a jump back
    // does not skip its destructor.
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(std::min(bandRows, height)));
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, file.f);
      png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_set_compression_level(png, 3);
      png_write_info(png, info);
      for (int top = 0; top < height; top += bandRows) {
        // The last band may be short: 70 rows in bands of 32 give tops 0, 32 and 64 with counts
        // 32, 32 and 6.
        const int count = std::min(bandRows, height - top);
        band(top, count, rows.data());
        for (int i = 0; i < count; ++i) png_write_row(png, rows.data() + stride * static_cast<std::size_t>(i));
      }
      png_write_end(png, nullptr);
    } else if (err.empty()) {
      // Used only when libpng jumped back without a message.
      err = "write failed";
    }
    png_destroy_write_struct(&png, &info);
    // Flushing here brings out errors on bytes still buffered, before the file takes its final
    // name.
    if (err.empty() && (std::fflush(file.f) != 0 || std::ferror(file.f))) err = "write failed (disk full?)";
  }
  // The block above has closed the file by now, so it can be removed or renamed on platforms that
  // refuse this for open files.
  if (!err.empty()) {
    std::remove(tmp.c_str());
    throw std::runtime_error(path + ": " + err);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error(path + ": cannot replace the file");
  }
}
}  // namespace

void WritePng(const std::string& path, const Image& image) {
  // The exact size match keeps the row copies below inside the buffer.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    throw std::runtime_error(path + ": no pixels to write");
  }
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  // The whole image is one band, so the callback runs once with top 0. Image rows run bottom-up:
  // with height 4, PNG row 0 is copied from image row 3.
  WritePngBands(path, image.width, image.height, image.height, [&](int top, int count, std::uint8_t* out) {
    for (int i = 0; i < count; ++i)
      std::copy_n(image.rgba.data() + static_cast<std::size_t>(image.height - 1 - top - i) * stride, stride,
                  out + static_cast<std::size_t>(i) * stride);
  });
}

void WritePng(const std::string& path, GraphicsDevice& device, RenderTargetHandle rt, int width, int height) {
  if (width <= 0 || height <= 0) throw std::runtime_error(path + ": no pixels to write");
  // Bounds the memory of a large read-back: at width 1920 a band takes 1920 * 4 * 32 = 245760
  // bytes.
  constexpr int kBand = 32;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  WritePngBands(path, width, height, kBand, [&](int top, int count, std::uint8_t* out) {
    // The device's rows run bottom-up: this band is rows [height - top - count, height - top).
    const Image part = device.ReadPixels(rt, RectInt{0, height - top - count, width, count});
    // Flips the rows within the band. With height 70, top 64 and count 6, the device rows read are
    // 0 to 5, and row 5 is written first.
    for (int i = 0; i < count; ++i)
      std::copy_n(part.rgba.data() + static_cast<std::size_t>(count - 1 - i) * stride, stride,
                  out + static_cast<std::size_t>(i) * stride);
  });
}

Image ReadPng(const std::string& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    throw std::runtime_error(path + ": " + img.message);
  }
  // Set before the size and stride macros below, which compute from it. libpng converts other PNG
  // layouts to RGBA8.
  img.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  // A negative row stride stores the top row last: rows bottom-up.
  const int stride = -static_cast<int>(PNG_IMAGE_ROW_STRIDE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), stride, nullptr)) {
    const std::string msg = img.message;
    png_image_free(&img);
    throw std::runtime_error(path + ": " + msg);
  }
  return out;
}

}  // namespace engine::render
