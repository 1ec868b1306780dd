// Reading and writing of EnvList as JSON.
#include "models/EnvList.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Nothing is required, so an empty object reads as no versions, retention 0 and no current
// version.
auto envListFields() {
  return std::tuple{json::defaulted("versions", &EnvList::versions, std::vector<EnvVersion>{}),
                    json::defaulted("retention", &EnvList::retention, std::int64_t{0}),
                    json::optional("current", &EnvList::current)};
}
}  // namespace

// Each element of versions is read through EnvVersion::fromJson, and one that fails makes the
// whole list fail.
json::Decoded<EnvList> EnvList::fromJson(const json::Json& j) {
  return json::decodeRecord<EnvList>(j, envListFields());
}
json::Json EnvList::toJson() const {
  return json::encodeRecord(*this, envListFields());
}

}  // namespace quarro::app
