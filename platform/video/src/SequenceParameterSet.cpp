// Reading the geometry of H.264 (ITU-T H.264 7.3.2.1.1, E.1.1) and HEVC (ITU-T H.265 7.3.2.2, E.2.1)
// sequence parameter sets.
#include "SequenceParameterSet.hpp"

#include <algorithm>
#include <array>

#include "BitReader.hpp"

namespace quarro::platform::video {
namespace {

// Sample aspect ratios by aspect_ratio_idc 1 to 16 (the same table in both standards).
constexpr std::array<std::array<int, 2>, 17> kAspectRatios = {{{0, 0},
                                                               {1, 1},
                                                               {12, 11},
                                                               {10, 11},
                                                               {16, 11},
                                                               {40, 33},
                                                               {24, 11},
                                                               {20, 11},
                                                               {32, 11},
                                                               {80, 33},
                                                               {18, 11},
                                                               {15, 11},
                                                               {64, 33},
                                                               {160, 99},
                                                               {4, 3},
                                                               {3, 2},
                                                               {2, 1}}};
constexpr std::uint32_t kExtendedSar = 255;
// Bounds the coded values before they are turned into int and multiplied by their units.
constexpr std::uint32_t kMaxDimension = 16384;

// The start of the VUI: aspect_ratio_info_present_flag and what follows it. Unknown or zero ratios stay 1:1.
void readAspectRatio(BitReader& r, SpsGeometry& g) {
  if (!r.flag()) return;
  const std::uint32_t idc = r.bits(8);
  int num = 0;
  int den = 0;
  // An extended ratio is written out as two 16-bit numbers. Other codes index the table, and one
  // beyond it leaves both numbers at 0, so the defaults in the geometry stand.
  if (idc == kExtendedSar) {
    num = static_cast<int>(r.bits(16));
    den = static_cast<int>(r.bits(16));
  } else if (idc < kAspectRatios.size()) {
    num = kAspectRatios[idc][0];
    den = kAspectRatios[idc][1];
  }
  if (num > 0 && den > 0) {
    g.sarNum = num;
    g.sarDen = den;
  }
}

// The four offsets of a cropping (conformance) window, in units of `unitX` and `unitY` luma samples.
bool readCropWindow(BitReader& r, int unitX, int unitY, SpsGeometry& g) {
  const std::uint32_t left = r.ue();
  const std::uint32_t right = r.ue();
  const std::uint32_t top = r.ue();
  const std::uint32_t bottom = r.ue();
  // Checked before scaling: the largest unit passed in is 4 (interlaced 4:2:0 rows), so an offset
  // reaches at most 65536 and fits an int.
  if (left > kMaxDimension || right > kMaxDimension || top > kMaxDimension || bottom > kMaxDimension)
    return false;
  g.cropLeft = static_cast<int>(left) * unitX;
  g.cropRight = static_cast<int>(right) * unitX;
  g.cropTop = static_cast<int>(top) * unitY;
  g.cropBottom = static_cast<int>(bottom) * unitY;
  return true;
}

// Walks over one list to keep the reader aligned, since the coefficients have no length in front.
// Each delta changes the running value modulo 256. Once that value becomes 0 the rest of the list
// repeats the last one and has no bits in the stream, so reading on would eat the fields that
// follow.
void skipH264ScalingList(BitReader& r, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && !r.overrun(); ++j) {
    if (next != 0) next = (last + r.se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

// Tells whether the chroma format, bit depths and scaling matrices are coded in the set. A wrong
// answer here shifts every later field, the picture size included.
bool h264HighProfile(std::uint32_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

// The geometry is sane: a picture of at least one sample each way, no larger than any stream we show.
std::optional<SpsGeometry> checked(const BitReader& r, const SpsGeometry& g) {
  // The readers do not test for the end after each field, and reads past it give zeros that look
  // like real values. This test turns a truncated set into a failure, even when the size itself
  // was read in full.
  if (r.overrun()) return std::nullopt;
  const int width = g.codedWidth - g.cropLeft - g.cropRight;
  const int height = g.codedHeight - g.cropTop - g.cropBottom;
  if (g.codedWidth <= 0 || g.codedHeight <= 0 || width <= 0 || height <= 0) return std::nullopt;
  return g;
}

// The length depends on the flags inside: each sub-layer below the highest may add 88 bits of
// profile and 8 bits of level. All the presence flags come before the first of that data, so they
// are kept in arrays until the second loop. The caller limits the count to 6, which stays inside
// the 8 entries.
void skipProfileTierLevel(BitReader& r, int maxSubLayersMinus1) {
  r.skip(88);  // general profile space, tier, profile, compatibility and constraint flags
  r.skip(8);   // general level
  std::array<bool, 8> profilePresent{};
  std::array<bool, 8> levelPresent{};
  for (int i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[static_cast<std::size_t>(i)] = r.flag();
    levelPresent[static_cast<std::size_t>(i)] = r.flag();
  }
  // With any sub-layers, the flag pairs are padded to eight. For a count of 2, two pairs are read
  // and six skipped, 16 bits in all.
  if (maxSubLayersMinus1 > 0)
    for (int i = maxSubLayersMinus1; i < 8; ++i) r.skip(2);
  for (int i = 0; i < maxSubLayersMinus1; ++i) {
    if (profilePresent[static_cast<std::size_t>(i)]) r.skip(88);
    if (levelPresent[static_cast<std::size_t>(i)]) r.skip(8);
  }
}

void skipHevcScalingListData(BitReader& r) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    // The largest size has two matrices, 0 and 3, where the other sizes have six.
    for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
      // A clear flag means the list is copied from another one, so a single code stands in place
      // of the coefficients.
      if (!r.flag()) {
        r.ue();  // scaling_list_pred_matrix_id_delta
        continue;
      }
      // Gives 16 for the smallest size and 64 for the rest: sizeId 2 would make 256, but larger
      // matrices are coded as 64 values plus a separate DC value.
      const int coefficients = std::min(64, 1 << (4 + (sizeId << 1)));
      if (sizeId > 1) r.se();  // scaling_list_dc_coef_minus8
      for (int i = 0; i < coefficients && !r.overrun(); ++i) r.se();
    }
  }
}

// One st_ref_pic_set of the SPS; `deltaPocs` holds NumDeltaPocs of the sets before it and gains this one's.
bool skipShortTermRefPicSet(BitReader& r, std::size_t index, std::vector<std::uint32_t>& deltaPocs) {
  // The first set has no set before it to predict from and so carries no flag. The short circuit
  // keeps that bit unread.
  const bool predicted = index != 0 && r.flag();
  if (predicted) {
    // In the SPS delta_idx_minus1 is absent: the reference is the set just before.
    r.skip(1);  // delta_rps_sign
    r.ue();     // abs_delta_rps_minus1
    const std::uint32_t referenced = deltaPocs[index - 1];
    std::uint32_t count = 0;
    // Reads one entry more than the referenced set holds: with 2 pictures there, 3 entries follow.
    // An entry is one bit when the picture is used and two when it is not, as the second flag is
    // coded just in that case.
    for (std::uint32_t j = 0; j <= referenced && !r.overrun(); ++j) {
      const bool used = r.flag();
      const bool useDelta = used || r.flag();
      if (useDelta) ++count;
    }
    // The next set may be predicted from this one and then takes its loop length from this count,
    // so each set that is read has to add its own.
    deltaPocs.push_back(count);
  } else {
    const std::uint32_t negative = r.ue();
    const std::uint32_t positive = r.ue();
    // Limits the loop and the counts handed on to later sets.
    if (negative > 16 || positive > 16) return false;
    for (std::uint32_t i = 0; i < negative + positive && !r.overrun(); ++i) {
      r.ue();     // delta_poc_sN_minus1
      r.skip(1);  // used_by_curr_pic_sN_flag
    }
    deltaPocs.push_back(negative + positive);
  }
  return !r.overrun();
}

}  // namespace

std::optional<SpsGeometry> readH264Sps(const std::vector<std::uint8_t>& unit) {
  // The low five bits of the header byte are the unit type, 7 for an SPS: 0x67 & 0x1F is 7.
  if (unit.empty() || (unit[0] & 0x1F) != 7) return std::nullopt;
  const auto payload = unitPayload(unit, 1);
  BitReader r(payload);
  SpsGeometry g;

  const std::uint32_t profile = r.bits(8);
  r.skip(16);  // constraint flags, level
  r.ue();      // seq_parameter_set_id
  // Profiles that do not code a chroma format are 4:2:0, which is 1.
  std::uint32_t chromaFormat = 1;
  bool separateColourPlanes = false;
  if (h264HighProfile(profile)) {
    chromaFormat = r.ue();
    if (chromaFormat > 3) return std::nullopt;
    if (chromaFormat == 3) separateColourPlanes = r.flag();
    r.ue();          // bit_depth_luma_minus8
    r.ue();          // bit_depth_chroma_minus8
    r.skip(1);       // qpprime_y_zero_transform_bypass_flag
    if (r.flag()) {  // seq_scaling_matrix_present_flag
      // 4:4:4 has four more 8x8 lists, for the two chroma planes. The first six lists are 4x4,
      // with 16 coefficients, and the others have 64.
      const int lists = chromaFormat != 3 ? 8 : 12;
      for (int i = 0; i < lists; ++i)
        if (r.flag()) skipH264ScalingList(r, i < 6 ? 16 : 64);
    }
  }
  r.ue();  // log2_max_frame_num_minus4
  // Each type brings different fields, and type 2 brings none. An unknown type is refused because
  // the place of the size after it could not be told.
  const std::uint32_t pocType = r.ue();
  if (pocType == 0) {
    r.ue();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (pocType == 1) {
    r.skip(1);  // delta_pic_order_always_zero_flag
    r.se();     // offset_for_non_ref_pic
    r.se();     // offset_for_top_to_bottom_field
    const std::uint32_t cycle = r.ue();
    if (cycle > 255) return std::nullopt;
    for (std::uint32_t i = 0; i < cycle && !r.overrun(); ++i) r.se();
  } else if (pocType != 2) {
    return std::nullopt;
  }
  r.ue();     // max_num_ref_frames
  r.skip(1);  // gaps_in_frame_num_value_allowed_flag
  const std::uint32_t widthInMbs = r.ue() + 1;
  const std::uint32_t heightInMapUnits = r.ue() + 1;
  const bool frameMbsOnly = r.flag();
  if (!frameMbsOnly) r.skip(1);  // mb_adaptive_frame_field_flag
  r.skip(1);                     // direct_8x8_inference_flag
  if (widthInMbs > kMaxDimension / 16 || heightInMapUnits > kMaxDimension / 16) return std::nullopt;
  // When a stream may hold fields, the height is coded in units of two macroblock rows: 34 units
  // give 2 x 34 x 16 = 1088 lines.
  const int fieldFactor = frameMbsOnly ? 1 : 2;
  g.codedWidth = static_cast<int>(widthInMbs) * 16;
  g.codedHeight = fieldFactor * static_cast<int>(heightInMapUnits) * 16;

  if (r.flag()) {  // frame_cropping_flag
    // Separately coded colour planes are each treated as monochrome, so their crop offsets count
    // single luma samples across.
    const std::uint32_t chromaArrayType = separateColourPlanes ? 0 : chromaFormat;
    int unitX = 1;
    int unitY = fieldFactor;
    if (chromaArrayType != 0) {
      // Offsets count chroma samples. A 1080-line progressive 4:2:0 picture is coded as 68 x 16 =
      // 1088 lines, and a bottom offset of 4 in units of 2 removes the 8 extra ones.
      unitX = chromaArrayType == 3 ? 1 : 2;
      unitY = (chromaArrayType == 1 ? 2 : 1) * fieldFactor;
    }
    if (!readCropWindow(r, unitX, unitY, g)) return std::nullopt;
  }
  // The aspect ratio opens the VUI, so nothing behind it has to be parsed.
  if (r.flag()) readAspectRatio(r, g);  // vui_parameters_present_flag
  return checked(r, g);
}

std::optional<SpsGeometry> readHevcSps(const std::vector<std::uint8_t>& unit) {
  // HEVC has a two-byte header with the type in bits 1 to 6 of the first byte, 33 for an SPS: 0x42
  // >> 1 is 33.
  if (unit.size() < 2 || ((unit[0] >> 1) & 0x3F) != 33) return std::nullopt;
  const auto payload = unitPayload(unit, 2);
  BitReader r(payload);
  SpsGeometry g;

  r.skip(4);  // sps_video_parameter_set_id
  const int maxSubLayersMinus1 = static_cast<int>(r.bits(3));
  // Three bits can hold 7, which the standard does not allow here.
  if (maxSubLayersMinus1 > 6) return std::nullopt;
  r.skip(1);  // sps_temporal_id_nesting_flag
  skipProfileTierLevel(r, maxSubLayersMinus1);
  r.ue();  // sps_seq_parameter_set_id
  const std::uint32_t chromaFormat = r.ue();
  if (chromaFormat > 3) return std::nullopt;
  bool separateColourPlanes = false;
  if (chromaFormat == 3) separateColourPlanes = r.flag();
  const std::uint32_t width = r.ue();
  const std::uint32_t height = r.ue();
  if (width > kMaxDimension || height > kMaxDimension) return std::nullopt;
  // Unlike in H.264, the size is coded directly in luma samples. All that follows the cropping
  // window is read just to reach the aspect ratio in the VUI.
  g.codedWidth = static_cast<int>(width);
  g.codedHeight = static_cast<int>(height);
  if (r.flag()) {  // conformance_window_flag
    const std::uint32_t chromaArrayType = separateColourPlanes ? 0 : chromaFormat;
    const int unitX = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    const int unitY = chromaArrayType == 1 ? 2 : 1;
    if (!readCropWindow(r, unitX, unitY, g)) return std::nullopt;
  }
  r.ue();  // bit_depth_luma_minus8
  r.ue();  // bit_depth_chroma_minus8
  const std::uint32_t log2MaxPocLsb = r.ue() + 4;
  if (log2MaxPocLsb > 16) return std::nullopt;
  const bool orderingForEachLayer = r.flag();
  // With the flag clear, one group of three values is coded for all the sub-layers. For a maximum
  // of 2, the loop runs three times with the flag set and once without.
  for (int i = orderingForEachLayer ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    r.ue();  // sps_max_dec_pic_buffering_minus1
    r.ue();  // sps_max_num_reorder_pics
    r.ue();  // sps_max_latency_increase_plus1
  }
  for (int i = 0; i < 6; ++i) r.ue();  // coding and transform block sizes, transform hierarchy depths
  // The second flag is in the stream just when the first is set, so the order and the short
  // circuit matter.
  if (r.flag() && r.flag()) skipHevcScalingListData(r);  // scaling_list_enabled, sps_..._data_present
  r.skip(2);       // amp_enabled_flag, sample_adaptive_offset_enabled_flag
  if (r.flag()) {  // pcm_enabled_flag
    r.skip(8);     // PCM sample bit depths
    r.ue();
    r.ue();
    r.skip(1);
  }
  const std::uint32_t shortTermSets = r.ue();
  if (shortTermSets > 64) return std::nullopt;
  std::vector<std::uint32_t> deltaPocs;
  for (std::uint32_t i = 0; i < shortTermSets; ++i)
    if (!skipShortTermRefPicSet(r, i, deltaPocs)) return std::nullopt;
  if (r.flag()) {  // long_term_ref_pics_present_flag
    const std::uint32_t longTerm = r.ue();
    if (longTerm > 32) return std::nullopt;
    // An entry is a picture order count of log2MaxPocLsb bits and one flag: a coded 4 above makes
    // that 8, so 9 bits are skipped.
    for (std::uint32_t i = 0; i < longTerm; ++i) r.skip(static_cast<int>(log2MaxPocLsb) + 1);
  }
  r.skip(2);                            // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
  if (r.flag()) readAspectRatio(r, g);  // vui_parameters_present_flag
  return checked(r, g);
}

}  // namespace quarro::platform::video
