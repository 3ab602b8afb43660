/*
 * Encodes a cairo ARGB32 image surface as PNG bytes in memory. Each row is converted to the
 * straight RGBA that PNG stores and handed to libpng, whose output is appended to a vector.
 * Because libpng reports errors by longjmp, the writer and both buffers are owned by the outer
 * function and only lent to the one that calls setjmp.
 */
#include "platform/ui/png_encoder.h"

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include <png.h>

namespace ui {
namespace {

// libpng calls this repeatedly for one image, so it must append and not replace. The pointer it
// fetches is the vector registered in encodeInto.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Given explicitly because libpng would replace a null flush callback with one that expects a
// stdio file.
void noFlush(png_structp) {}

// Owns libpng's write structures for one encoding.
struct PngWriter {
  // The info structure is created from `png`, so the order of these two members matters. Either
  // can be null after a failed allocation, and the user must check both.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// One row of premultiplied native-endian ARGB as straight RGBA bytes.
void unpremultiplyRow(const unsigned char* source, int width, unsigned char* row) {
  for (int x = 0; x < width; ++x) {
    std::uint32_t pixel = 0;
    // Copying the four bytes avoids any alignment or aliasing demand on the source, and the shifts
    // then work in either byte order.
    std::memcpy(&pixel, source + 4 * x, 4);
    const std::uint32_t a = pixel >> 24;
    std::uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    // Alpha 0 would divide by zero, and at 255 the colours are already straight. Adding half of
    // alpha rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    if (a != 0 && a != 255) {
      r = (r * 255 + a / 2) / a;
      g = (g * 255 + a / 2) / a;
      b = (b * 255 + a / 2) / a;
    }
    unsigned char* out = row + 4 * x;
    out[0] = static_cast<unsigned char>(r);
    out[1] = static_cast<unsigned char>(g);
    out[2] = static_cast<unsigned char>(b);
    out[3] = static_cast<unsigned char>(a);
  }
}

// Kept apart from the setjmp frame so no object with a destructor lives
// across a longjmp.
bool encodeInto(PngWriter& writer, const unsigned char* data, int width, int height, int stride,
                std::vector<unsigned char>& row, std::vector<unsigned char>& out) {
  // An error in any libpng call below returns here a second time. `out` may then hold part of an
  // image, which the caller drops.
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_set_write_fn(writer.png, &out, appendBytes, noFlush);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Flat fills and text compress well with one cheap filter at zlib's
  // fastest level; the adaptive filters and level 6 cost several times more.
  png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(writer.png, 1);
  png_write_info(writer.png, writer.info);
  for (int y = 0; y < height; ++y) {
    // The offset is computed in a wide type so that large images do not overflow int, and by
    // stride because rows may be padded.
    unpremultiplyRow(data + static_cast<std::ptrdiff_t>(y) * stride, width, row.data());
    png_write_row(writer.png, row.data());
  }
  png_write_end(writer.png, writer.info);
  return true;
}

}  // namespace

std::optional<std::vector<unsigned char>> encodePng(cairo_surface_t* surface) {
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return std::nullopt;
  }
  // Finishes pending drawing so that the pixel memory read below is up to date.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  PngWriter writer;
  if (writer.png == nullptr || writer.info == nullptr) return std::nullopt;
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 4);
  std::vector<unsigned char> out;
  // Reserves one byte per pixel, a quarter of the raw size, to save reallocations; the vector
  // still grows if the image needs more.
  out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (!encodeInto(writer, cairo_image_surface_get_data(surface), width, height,
                  cairo_image_surface_get_stride(surface), row, out)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace ui
