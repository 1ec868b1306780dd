// Reading and writing of StreamProfile as JSON.
#include "models/StreamProfile.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Shared by fromJson and toJson. All eight entries are marked required, so the zeros in the struct
// are only starting values and not fallbacks for missing keys. The resolution text is carried
// beside width and height, and nothing here derives one from the other.
auto streamProfileFields() {
  using json::required;
  return std::tuple{required("id", &StreamProfile::id),
                    required("label", &StreamProfile::label),
                    required("resolution", &StreamProfile::resolution),
                    required("width", &StreamProfile::width),
                    required("height", &StreamProfile::height),
                    required("fps", &StreamProfile::fps),
                    required("bitrate_kbps", &StreamProfile::bitrateKbps),
                    required("price_cents_per_stream_hour", &StreamProfile::priceCentsPerStreamHour)};
}
}  // namespace

json::Decoded<StreamProfile> StreamProfile::fromJson(const json::Json& j) {
  return json::decodeRecord<StreamProfile>(j, streamProfileFields());
}
json::Json StreamProfile::toJson() const {
  return json::encodeRecord(*this, streamProfileFields());
}

}  // namespace quarro::app
