/*
 * Maps a paired host to and from JSON through one field table, so both directions use the same
 * keys.
 */
#include "streaming/host/PairedHost.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Changing a key here makes records already stored fail to decode.
auto pairedHostFields() {
  using json::required;
  return std::tuple{required("address", &PairedHost::address),
                    required("serverCertPEM", &PairedHost::serverCertPEM)};
}
}  // namespace

json::Decoded<PairedHost> PairedHost::fromJson(const json::Json& j) {
  return json::decodeRecord<PairedHost>(j, pairedHostFields());
}
json::Json PairedHost::toJson() const {
  return json::encodeRecord(*this, pairedHostFields());
}

}  // namespace quarro::app
