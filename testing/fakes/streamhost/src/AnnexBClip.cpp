// Access-unit cutting: after a picture's slices, anything but a further slice of the same picture (or an
// HEVC suffix SEI) opens the next unit.
#include "quarro/testing/AnnexBClip.hpp"

#include <fstream>
#include <iterator>

namespace quarro::testing {
namespace {

struct Nal {
  std::size_t start = 0;   // first byte of the start code
  std::size_t header = 0;  // first byte after it
};

std::vector<Nal> findNals(const std::vector<std::uint8_t>& s) {
  std::vector<Nal> out;
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      const std::size_t start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
      out.push_back({start, i + 3});
      i += 2;
    }
  }
  return out;
}

}  // namespace

AnnexBClip AnnexBClip::split(const std::vector<std::uint8_t>& stream, bool hevc) {
  AnnexBClip clip;
  clip.hevc = hevc;
  const auto nals = findNals(stream);
  AccessUnit current;
  bool haveSlice = false;
  std::size_t unitStart = nals.empty() ? 0 : nals.front().start;
  auto close = [&](std::size_t end) {
    if (haveSlice) {
      current.bytes.assign(stream.begin() + static_cast<std::ptrdiff_t>(unitStart),
                           stream.begin() + static_cast<std::ptrdiff_t>(end));
      clip.units.push_back(std::move(current));
    }
    current = {};
    haveSlice = false;
    unitStart = end;
  };
  for (const Nal& nal : nals) {
    const std::uint8_t h = stream[nal.header];
    const int type = hevc ? (h >> 1) & 0x3F : h & 0x1F;
    const bool slice = hevc ? type < 32 : type >= 1 && type <= 5;
    const bool suffix = hevc && type == 40;
    // The first bit after the header: HEVC's first_slice_segment_in_pic_flag, or H.264's first_mb_in_slice
    // coded as ue(v), which starts with a one exactly when it is 0.
    const std::size_t after = nal.header + (hevc ? 2 : 1);
    const bool firstSlice = after < stream.size() && (stream[after] & 0x80) != 0;
    if (haveSlice && !suffix && !(slice && !firstSlice)) close(nal.start);
    if (slice) {
      haveSlice = true;
      if (hevc ? type >= 16 && type <= 21 : type == 5) current.keyFrame = true;
    }
  }
  close(stream.size());
  return clip;
}

std::optional<AnnexBClip> AnnexBClip::load(const std::string& path, bool hevc) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  AnnexBClip clip = split(bytes, hevc);
  if (clip.units.empty()) return std::nullopt;
  return clip;
}

}  // namespace quarro::testing
