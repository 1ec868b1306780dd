// Reading of AppOperation from JSON.
#include "apps/AppOperation.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// One table serves both directions, so a field added here is read and written under the same JSON
// key. A field left out of it would be lost on a round trip, although operator== still compares
// it.
auto operationFields() {
  using Texts = std::vector<std::string>;
  // Only the id has no fallback. The defaulted fields take the value given here when the service
  // leaves them out, while the two times stay optional, so "not finished yet" differs from an
  // empty text.
  return std::tuple{json::required("id", &AppOperation::id),
                    json::defaulted("verb", &AppOperation::verb, std::string{}),
                    json::defaulted("status", &AppOperation::status, std::string{}),
                    json::defaulted("apps", &AppOperation::apps, Texts{}),
                    json::defaulted("plan", &AppOperation::plan, Texts{}),
                    json::defaulted("current", &AppOperation::current, std::string{}),
                    json::defaulted("download_bytes", &AppOperation::downloadBytes, std::int64_t{0}),
                    json::defaulted("cancel_requested", &AppOperation::cancelRequested, false),
                    json::optional("created_at", &AppOperation::createdAt),
                    json::optional("finished_at", &AppOperation::finishedAt),
                    json::defaulted("log_tail", &AppOperation::logTail, std::string{}),
                    json::defaulted("log_truncated", &AppOperation::logTruncated, false)};
}
}  // namespace

json::Decoded<AppOperation> AppOperation::fromJson(const json::Json& j) {
  return json::decodeRecord<AppOperation>(j, operationFields());
}
json::Json AppOperation::toJson() const {
  return json::encodeRecord(*this, operationFields());
}

}  // namespace quarro::app
