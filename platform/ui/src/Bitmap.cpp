// Bitmaps from raw RGBA, from PNG bytes (through Cairo's PNG reader) and from JPEG bytes (libjpeg).
#include "quarro/platform/ui/Bitmap.hpp"

#include <cairo.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace quarro::platform::ui {

std::shared_ptr<Bitmap> Bitmap::fromRgba(int width, int height, const std::uint8_t* rgba) {
  auto b = std::make_shared<Bitmap>();
  b->width = std::max(0, width);
  b->height = std::max(0, height);
  b->pixels.resize(std::size_t(b->width) * std::size_t(b->height));
  for (std::size_t i = 0; i < b->pixels.size(); ++i) {
    const auto* p = rgba + i * 4;
    std::uint32_t a = p[3];
    auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    b->pixels[i] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
  }
  return b;
}

namespace {
// Pictures larger than this are refused before any pixel is allocated.
constexpr std::size_t maxPixels = 64u << 20;

struct Reader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};
cairo_status_t readChunk(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes->data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::expected<std::shared_ptr<Bitmap>, std::string> Bitmap::fromPng(const std::vector<std::uint8_t>& bytes) {
  // The size in the header (IHDR comes first) is checked before the decoder allocates for it.
  if (bytes.size() >= 24) {
    auto word = [&](std::size_t at) {
      return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
             std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    if (std::uint64_t(word(16)) * word(20) > maxPixels)
      return std::unexpected(std::string("PNG image too large"));
  }
  Reader reader{&bytes};
  auto* surface = cairo_image_surface_create_from_png_stream(readChunk, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::unexpected(std::string("not a readable PNG image"));
  }
  auto* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                          cairo_image_surface_get_height(surface));
  auto* cr = cairo_create(argb);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(argb);
  auto b = std::make_shared<Bitmap>();
  b->width = cairo_image_surface_get_width(argb);
  b->height = cairo_image_surface_get_height(argb);
  int stride = cairo_image_surface_get_stride(argb);
  auto* data = cairo_image_surface_get_data(argb);
  b->pixels.resize(std::size_t(b->width) * std::size_t(b->height));
  for (int y = 0; y < b->height; ++y)
    std::memcpy(&b->pixels[std::size_t(y) * std::size_t(b->width)], data + std::ptrdiff_t(y) * stride,
                std::size_t(b->width) * 4);
  cairo_surface_destroy(argb);
  cairo_surface_destroy(surface);
  return b;
}

namespace {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpegFailed(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->manager.format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are counted (damaged data is refused afterwards), never printed.
void jpegMessage(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}

// The decoder proper. It keeps no C++ object alive across the jump back from an error: everything it owns is
// declared by the caller.
// The orientation an EXIF block (the APP1 marker's data) gives, 1 to 8; 1 (as stored) when it gives none.
int exifOrientation(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0};
  if (size < 6 + 8 || !std::equal(exif, exif + 6, data)) return 1;
  const std::uint8_t* tiff = data + 6;
  std::size_t length = size - 6;
  bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  auto u16 = [&](std::size_t at) {
    return little ? std::uint32_t(tiff[at] | tiff[at + 1] << 8) : std::uint32_t(tiff[at] << 8 | tiff[at + 1]);
  };
  auto u32 = [&](std::size_t at) {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  std::size_t ifd = u32(4);
  if (ifd + 2 > length) return 1;
  std::size_t entries = u16(ifd);
  for (std::size_t i = 0; i < entries; ++i) {
    std::size_t at = ifd + 2 + i * 12;
    if (at + 12 > length) return 1;
    if (u16(at) == 0x0112 && u16(at + 2) == 3) {
      auto value = u16(at + 8);
      return value >= 1 && value <= 8 ? int(value) : 1;
    }
  }
  return 1;
}

// The picture turned as its EXIF orientation says, so it stands as it was taken.
void orient(Bitmap& b, int orientation) {
  if (orientation <= 1 || orientation > 8) return;
  bool swaps = orientation >= 5;
  int w = b.width, h = b.height;
  std::vector<std::uint32_t> out(b.pixels.size());
  int outWidth = swaps ? h : w;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int dx = x, dy = y;
      switch (orientation) {
        case 2:
          dx = w - 1 - x;
          break;
        case 3:
          dx = w - 1 - x;
          dy = h - 1 - y;
          break;
        case 4:
          dy = h - 1 - y;
          break;
        case 5:
          dx = y;
          dy = x;
          break;
        case 6:
          dx = h - 1 - y;
          dy = x;
          break;
        case 7:
          dx = h - 1 - y;
          dy = w - 1 - x;
          break;
        case 8:
          dx = y;
          dy = w - 1 - x;
          break;
        default:
          break;
      }
      out[std::size_t(dy) * std::size_t(outWidth) + std::size_t(dx)] =
          b.pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    }
  b.pixels = std::move(out);
  if (swaps) std::swap(b.width, b.height);
}

bool decodeJpeg(const std::vector<std::uint8_t>& bytes, jpeg_decompress_struct& info, JpegErrors& errors,
                std::vector<std::uint8_t>& row, Bitmap& out, int& orientation) {
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegFailed;
  errors.manager.emit_message = jpegMessage;
  errors.message[0] = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  for (auto* marker = info.marker_list; marker && orientation == 1; marker = marker->next)
    if (marker->marker == JPEG_APP0 + 1) orientation = exifOrientation(marker->data, marker->data_length);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3 || std::size_t(info.output_width) * info.output_height > maxPixels) {
    std::snprintf(errors.message, sizeof errors.message, "%s",
                  info.output_components != 3 ? "unsupported JPEG colour space" : "JPEG image too large");
    jpeg_destroy_decompress(&info);
    return false;
  }
  out.width = int(info.output_width);
  out.height = int(info.output_height);
  out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
  row.resize(std::size_t(out.width) * 3);
  while (info.output_scanline < info.output_height) {
    auto y = info.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    auto* dst = &out.pixels[std::size_t(y) * std::size_t(out.width)];
    for (int x = 0; x < out.width; ++x) {
      auto* p = &row[std::size_t(x) * 3];
      dst[x] = 0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
  }
  jpeg_finish_decompress(&info);
  bool damaged = info.err->num_warnings > 0;
  jpeg_destroy_decompress(&info);
  if (damaged) std::snprintf(errors.message, sizeof errors.message, "%s", "damaged or cut-off JPEG data");
  return !damaged;
}

}  // namespace

std::expected<std::shared_ptr<Bitmap>, std::string> Bitmap::fromJpeg(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF)
    return std::unexpected(std::string("not a JPEG image"));
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  std::vector<std::uint8_t> row;
  auto out = std::make_shared<Bitmap>();
  int orientation = 1;
  if (!decodeJpeg(bytes, info, errors, row, *out, orientation))
    return std::unexpected("not a readable JPEG image: " + std::string(errors.message));
  orient(*out, orientation);
  return out;
}

std::expected<std::shared_ptr<Bitmap>, std::string> Bitmap::decode(const std::vector<std::uint8_t>& bytes) {
  static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
  if (bytes.size() >= 4 && std::equal(png, png + 4, bytes.begin())) return fromPng(bytes);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return fromJpeg(bytes);
  return std::unexpected(std::string("neither a PNG nor a JPEG image"));
}

}  // namespace quarro::platform::ui
