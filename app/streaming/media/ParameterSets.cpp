// Picking the parameter sets out of a unit's NAL units.
#include "streaming/media/ParameterSets.hpp"

namespace quarro::app {

// Takes the same types as extract(), so a type added to one must be added to the other.
bool ParameterSets::isParameterSet(int type, NALCodec codec) noexcept {
  return codec == NALCodec::hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
}

// Later units overwrite earlier ones: H.264 types 7, 8, 7 leave the third unit's bytes in sps. A
// kind that never appears stays empty.
ParameterSets ParameterSets::extract(const std::vector<NALUnit>& units, NALCodec codec) {
  ParameterSets sets;
  for (const NALUnit& unit : units) {
    if (codec == NALCodec::hevc) {
      if (unit.type == 32) sets.vps = unit.bytes;
      if (unit.type == 33) sets.sps = unit.bytes;
      if (unit.type == 34) sets.pps = unit.bytes;
    } else {
      if (unit.type == 7) sets.sps = unit.bytes;
      if (unit.type == 8) sets.pps = unit.bytes;
    }
  }
  return sets;
}

}  // namespace quarro::app
