// Small picture files for decoder tests: flat-colour JPEGs of any size (baseline or progressive; one colour
// keeps even a large one small), files crafted to mislead a reader that walks the markers by hand, JPEG and
// PNG headers that claim a size the data does not have, and the memory a piece of work takes at its peak.
// Users link libjpeg.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace quarro::testing {

using Bytes = std::vector<std::uint8_t>;

// A JPEG of `width` x `height` in one colour.
inline Bytes flatJpeg(int width, int height, bool progressive = false) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  Bytes row(std::size_t(width) * 3);
  for (std::size_t x = 0; x < row.size(); x += 3) row[x] = 0x33, row[x + 1] = 0x66, row[x + 2] = 0xCC;
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// Where the start-of-frame marker (baseline or progressive) of a JPEG begins.
inline std::size_t frameAt(const Bytes& jpeg) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return i;
  throw std::runtime_error("no frame marker");
}

// The same JPEG with its frame header claiming `width` x `height`; the scans stay as encoded.
inline Bytes withFrameSize(Bytes jpeg, int width, int height) {
  auto at = frameAt(jpeg);
  jpeg[at + 5] = std::uint8_t(height >> 8), jpeg[at + 6] = std::uint8_t(height);
  jpeg[at + 7] = std::uint8_t(width >> 8), jpeg[at + 8] = std::uint8_t(width);
  return jpeg;
}

// The same JPEG, still valid, with a fill byte before its frame marker and a comment after the frame that
// holds a frame header of 16 x 16 exactly where a reader that takes the fill byte for a marker lands.
inline Bytes misleadingJpeg(const Bytes& jpeg) {
  auto at = frameAt(jpeg);
  std::size_t frameLength = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
  Bytes out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(at));
  out.push_back(0xFF);  // fill
  const std::size_t fill = out.size() - 1;
  out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(at),
             jpeg.begin() + std::ptrdiff_t(at + 2 + frameLength));
  // A hand walker reads the fill byte as a marker and the next two bytes (the real marker's code and the
  // length's high byte) as a segment length.
  const std::size_t landing = fill + 2 + (std::size_t(out[fill + 2]) << 8 | out[fill + 3]);
  const std::size_t payloadAt = out.size() + 4;
  if (landing < payloadAt) throw std::runtime_error("frame too close");
  Bytes comment(landing - payloadAt, 0x20);
  const std::array<std::uint8_t, 19> fake = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03,
                                             0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
  comment.insert(comment.end(), fake.begin(), fake.end());
  out.push_back(0xFF), out.push_back(0xFE);
  out.push_back(std::uint8_t((comment.size() + 2) >> 8)), out.push_back(std::uint8_t(comment.size() + 2));
  out.insert(out.end(), comment.begin(), comment.end());
  out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(at + 2 + frameLength), jpeg.end());
  return out;
}

// The CRC of PNG chunks.
inline std::uint32_t pngCrc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// A well-formed PNG header claiming `width` x `height` in RGBA, with a little image data after it.
inline Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto word = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
  };
  auto chunk = [&](const char* type, const Bytes& data) {
    word(std::uint32_t(data.size()));
    auto start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    word(pngCrc(out.data() + start, out.size() - start));
  };
  Bytes header;
  for (auto v : {width, height})
    for (int s = 24; s >= 0; s -= 8) header.push_back(std::uint8_t(v >> s));
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", Bytes{0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  chunk("IEND", {});
  return out;
}

// Runs `work` in a child process and gives the peak of memory it held resident beyond what the child
// started with, in bytes, and whether `work` answered true; none when the child did not end normally.
struct PeakUse {
  long bytes;
  bool answer;
};
inline std::optional<PeakUse> peakUseOf(const std::function<bool()>& work) {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  const long before = resident * sysconf(_SC_PAGESIZE);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage use{};
  if (wait4(child, &status, 0, &use) != child || !WIFEXITED(status)) return std::nullopt;
  return PeakUse{use.ru_maxrss * 1024 - before, WEXITSTATUS(status) == 0};
}

}  // namespace quarro::testing
