// Reading and writing of WatchSnapshot as JSON.
#include "workspaces/WatchSnapshot.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Decoding and encoding share this one field list, so a key changed here changes in both
// directions. Both fields are optional, which lets a message carry just one of them.
auto watchFields() {
  using S = WatchSnapshot;
  return std::tuple{json::optional("status", &S::status), json::optional("runtime", &S::runtime)};
}
}  // namespace

json::Decoded<WatchSnapshot> WatchSnapshot::fromJson(const json::Json& j) {
  return json::decodeRecord<WatchSnapshot>(j, watchFields());
}
json::Json WatchSnapshot::toJson() const {
  return json::encodeRecord(*this, watchFields());
}

}  // namespace quarro::app
