// Small PNG and JPEG files made at test time, and a JPEG padded with comment segments to an exact size.
#pragma once

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quarro::app::avatar_testing {

inline cairo_status_t appendTo(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

inline std::string pngImage(int width = 8, int height = 8) {
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  auto* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.84, 0.15, 0.24);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string out;
  cairo_surface_write_to_png_stream(surface, appendTo, &out);
  cairo_surface_destroy(surface);
  return out;
}

inline std::string jpegImage(int width = 8, int height = 8) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3, 200);
  for (int y = 0; y < height; ++y) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// A valid JPEG of exactly `size` bytes: comment segments after the start marker make up the difference.
inline std::string jpegOfSize(std::size_t size) {
  auto image = jpegImage();
  std::string padding;
  std::size_t missing = size - image.size();
  while (missing > 0) {
    // A segment is its marker and length (4 bytes) and up to 65533 bytes of comment; none shorter than 4.
    std::size_t body = std::min<std::size_t>(missing - 4, 65533);
    if (missing - (body + 4) > 0 && missing - (body + 4) < 4) body -= 4;
    std::size_t length = body + 2;
    padding += "\xFF\xFE";
    padding += static_cast<char>(length >> 8);
    padding += static_cast<char>(length & 0xFF);
    padding.append(body, 'q');
    missing -= body + 4;
  }
  image.insert(2, padding);
  return image;
}

}  // namespace quarro::app::avatar_testing
