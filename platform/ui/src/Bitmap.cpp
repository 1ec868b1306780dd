// Bitmaps from raw RGBA, from PNG bytes (libpng) and from JPEG bytes (libjpeg).
#include "quarro/platform/ui/Bitmap.hpp"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <jpeglib.h>
#include <png.h>

namespace quarro::platform::ui {

// Turns raw RGBA, PNG or JPEG bytes into one pixel form: 32-bit words with alpha in the top byte,
// then red, green and blue, the colours already multiplied by alpha. Bitmap::decode picks fromPng
// or fromJpeg by the leading bytes. Each of those owns the buffers and lends them to its decoder,
// because errors in the C libraries come back by a long jump that runs no destructors. Both
// decoders compare the picture's size with maxPixels before they allocate pixels. A JPEG is also
// turned by its EXIF orientation once decoded, and a failed decode returns a text instead of a
// bitmap.
std::shared_ptr<Bitmap> Bitmap::fromRgba(int width, int height, const std::uint8_t* rgba) {
  auto b = std::make_shared<Bitmap>();
  b->width = std::max(0, width);
  b->height = std::max(0, height);
  b->pixels.resize(std::size_t(b->width) * std::size_t(b->height));
  for (std::size_t i = 0; i < b->pixels.size(); ++i) {
    const auto* p = rgba + i * 4;
    std::uint32_t a = p[3];
    // Adding 127 before the division rounds to the nearest value: colour 200 at alpha 128 gives
    // (25600 + 127) / 255 = 100. Alpha 255 leaves a colour unchanged and alpha 0 makes it 0.
    auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    b->pixels[i] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
  }
  return b;
}

namespace {

// Bounded pictures keep their decoder's working memory in proportion: a progressive JPEG holds every
// coefficient of up to three full-size planes (two bytes each) until its last scan.
long workingMemory(std::size_t maxPixels) {
  constexpr std::uint64_t cap = std::uint64_t(1) << 40;
  // Eight bytes a pixel cover the six that three planes need, and 16 MiB is added for small
  // pictures: 1,000,000 pixels give 8,000,000 + 16,777,216 = 24,777,216 bytes. Capping the pixel
  // count before the multiplication keeps the product within 64 bits.
  std::uint64_t bytes =
      std::min<std::uint64_t>(std::uint64_t(maxPixels), cap) * 8 + (std::uint64_t(16) << 20);
  return long(std::min(bytes, cap));
}

// The sides are widened to 64 bits before they are multiplied, so large header values cannot wrap
// round to a small product. A picture of exactly maxPixels is accepted.
bool tooMany(std::uint64_t width, std::uint64_t height, std::size_t maxPixels) {
  return width * height > maxPixels;
}

// Read position in the caller's bytes, which are borrowed and must outlive the decode. The
// position never passes the end, since pngRead moves it only after checking what is left.
struct PngSource {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

struct PngErrors {
  char message[160];
};

// Compares with the bytes left rather than adding length to the position, so the sum cannot
// overflow. png_error does not return, so a short read never reaches the copy.
void pngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->bytes->size() - source->at) png_error(png, "cut-off PNG data");
  std::memcpy(data, source->bytes->data() + source->at, length);
  source->at += length;
}

// libpng requires its error handler not to return, so this saves the text and jumps to the setjmp
// in decodePng. Text that does not fit the buffer is cut, still with its closing zero.
void pngFailed(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  png_longjmp(png, 1);
}

// Given so that warnings are dropped and decoding goes on; libpng's default handler would print
// them.
void pngWarning(png_structp, png_const_charp) {}

// The decoder proper. It keeps no C++ object alive across the jump back from an error: everything it owns is
// declared by the caller. Rows are read straight into the bitmap as native-endian ARGB words.
bool decodePng(std::size_t maxPixels, PngSource& source, PngErrors& errors, std::vector<png_bytep>& rows,
               Bitmap& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, pngFailed, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Later libpng errors land here a second time with a non-zero result. Both pointers were set
  // before this point and do not change until cleanup, so their values still hold after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, pngRead);
  png_read_info(png, info);
  const auto width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // Refused from the header alone, before any row memory is reserved. fromPng compares this exact
  // text, so the two must change together.
  if (tooMany(width, height, maxPixels)) png_error(png, "too large");

  const int colour = png_get_color_type(png, info);
  // The steps below bring every colour type to four 8-bit channels: palettes and greys become RGB,
  // 16-bit samples lose their low byte, and a tRNS chunk becomes alpha. A picture with neither an
  // alpha channel nor tRNS gets a filler of 0xFF, which makes it opaque.
  const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparent) png_set_tRNS_to_alpha(png);
  png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !transparent) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // The word has alpha in its top byte, so memory must hold B, G, R, A on a little-endian machine
  // and A, R, G, B on a big-endian one.
  if constexpr (std::endian::native == std::endian::little)
    png_set_bgr(png);
  else
    png_set_swap_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers below are spaced width words apart, so a longer row would write over the next
  // one and, at the last row, past the end of the pixels.
  if (png_get_rowbytes(png, info) != std::size_t(width) * 4) png_error(png, "unexpected row layout");

  out.width = int(width);
  out.height = int(height);
  out.pixels.resize(std::size_t(width) * height);
  rows.resize(height);
  for (std::size_t y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(&out.pixels[y * width]);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // PNG colours are stored unmultiplied, so they are multiplied here with the same rounding as in
  // fromRgba. Opaque pixels are skipped because the sum would not change them.
  for (auto& p : out.pixels) {
    std::uint32_t a = p >> 24;
    if (a == 255) continue;
    auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    p = (a << 24) | (pre(p >> 16 & 0xFF) << 16) | (pre(p >> 8 & 0xFF) << 8) | pre(p & 0xFF);
  }
  return true;
}

}  // namespace

// Holds the source, error text and row pointers outside decodePng, so they are destroyed normally
// after a jump. Only the size refusal keeps its own message; other failures share one general
// text.
std::expected<std::shared_ptr<Bitmap>, std::string> Bitmap::fromPng(const std::vector<std::uint8_t>& bytes,
                                                                    std::size_t maxPixels) {
  PngSource source{&bytes};
  PngErrors errors{};
  std::vector<png_bytep> rows;
  auto out = std::make_shared<Bitmap>();
  if (!decodePng(maxPixels, source, errors, rows, *out)) {
    if (std::string_view(errors.message) == "too large")
      return std::unexpected(std::string("PNG image too large"));
    return std::unexpected(std::string("not a readable PNG image"));
  }
  return out;
}

namespace {

// The manager must stay the first member: the library knows only a pointer to it, and jpegFailed
// casts that pointer back to the whole struct.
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
  // Six bytes of signature and the eight-byte TIFF header must be present before the fixed reads
  // below. Offsets after this count from the start of the TIFF part, hence the shorter length.
  if (size < 6 + 8 || !std::equal(exif, exif + 6, data)) return 1;
  const std::uint8_t* tiff = data + 6;
  std::size_t length = size - 6;
  bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  // These two readers check no bounds, so each offset must be tested against the length first.
  // Bytes 01 02 read as 0x0201 in little-endian order and as 0x0102 in big-endian.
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
    // The entry count comes from the file and may claim more than the block holds, so each 12-byte
    // entry is checked before it is read.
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
  // Pixels move to a second buffer because writing in place would overwrite ones not yet read. For
  // orientation 6, a 3 by 2 picture becomes 2 by 3, and its pixel (0, 0) goes to column 2 - 1 - 0
  // = 1 of row 0.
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

bool decodeJpeg(const std::vector<std::uint8_t>& bytes, std::size_t maxPixels, jpeg_decompress_struct& info,
                JpegErrors& errors, std::vector<std::uint8_t>& row, Bitmap& out, int& orientation) {
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegFailed;
  errors.manager.emit_message = jpegMessage;
  errors.message[0] = 0;
  // Set before the decompressor is created, since creation can fail too. The caller passes the
  // struct zeroed, so destroying it then finds nothing to free.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // Beyond this the library would need a backing store, which it has not: it fails instead.
  info.mem->max_memory_to_use = workingMemory(maxPixels);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Markers are discarded unless asked for before the header is read.
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  // The frame's own size, as the library read it (fill bytes and all), before anything is set up for it.
  if (tooMany(info.image_width, info.image_height, maxPixels) ||
      (info.num_components != 1 && info.num_components != 3)) {
    std::snprintf(errors.message, sizeof errors.message, "%s",
                  info.num_components != 1 && info.num_components != 3 ? "unsupported JPEG colour space"
                                                                       : "JPEG image too large");
    jpeg_destroy_decompress(&info);
    return false;
  }
  for (auto* marker = info.marker_list; marker && orientation == 1; marker = marker->next)
    if (marker->marker == JPEG_APP0 + 1) orientation = exifOrientation(marker->data, marker->data_length);
  // Must follow jpeg_read_header, which sets its own default. Grey pictures are expanded to three
  // channels by this too.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3 || tooMany(info.output_width, info.output_height, maxPixels)) {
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
  // The library fills in for missing or corrupt data with a warning instead of an error, so a
  // cut-off file can reach this point with all its rows. Any warning therefore refuses the
  // picture.
  bool damaged = info.err->num_warnings > 0;
  jpeg_destroy_decompress(&info);
  if (damaged) std::snprintf(errors.message, sizeof errors.message, "%s", "damaged or cut-off JPEG data");
  return !damaged;
}

}  // namespace

// Owns what decodeJpeg fills, for the same reason as fromPng. Turning comes last, so the returned
// width and height are swapped against the file's for orientations 5 to 8.
std::expected<std::shared_ptr<Bitmap>, std::string> Bitmap::fromJpeg(const std::vector<std::uint8_t>& bytes,
                                                                     std::size_t maxPixels) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF)
    return std::unexpected(std::string("not a JPEG image"));
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  std::vector<std::uint8_t> row;
  auto out = std::make_shared<Bitmap>();
  int orientation = 1;
  if (!decodeJpeg(bytes, maxPixels, info, errors, row, *out, orientation))
    return std::unexpected("not a readable JPEG image: " + std::string(errors.message));
  orient(*out, orientation);
  return out;
}

// Goes by content alone. The length is tested before the bytes, so empty or very short input falls
// through to the final error.
std::expected<std::shared_ptr<Bitmap>, std::string> Bitmap::decode(const std::vector<std::uint8_t>& bytes,
                                                                   std::size_t maxPixels) {
  static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
  if (bytes.size() >= 4 && std::equal(png, png + 4, bytes.begin())) return fromPng(bytes, maxPixels);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return fromJpeg(bytes, maxPixels);
  return std::unexpected(std::string("neither a PNG nor a JPEG image"));
}

}  // namespace quarro::platform::ui
