// Reading and writing of Promotion as JSON.
#include "models/Promotion.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
auto promotionFields() {
  return std::tuple{json::required("version", &Promotion::version), json::optional("note", &Promotion::note)};
}
}  // namespace

json::Decoded<Promotion> Promotion::fromJson(const json::Json& j) {
  return json::decodeRecord<Promotion>(j, promotionFields());
}
json::Json Promotion::toJson() const {
  return json::encodeRecord(*this, promotionFields());
}

}  // namespace quarro::app
