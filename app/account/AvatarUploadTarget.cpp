// Reading and writing of AvatarUploadTarget as JSON.
#include "account/AvatarUploadTarget.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// One field table serves both reading and writing, so the two cannot disagree on the keys. Both
// links are required: a reply lacking either fails to decode.
auto avatarUploadTargetFields() {
  return std::tuple{json::required("put_url", &AvatarUploadTarget::putUrl),
                    json::required("public_url", &AvatarUploadTarget::publicUrl)};
}
}  // namespace

json::Decoded<AvatarUploadTarget> AvatarUploadTarget::fromJson(const json::Json& j) {
  return json::decodeRecord<AvatarUploadTarget>(j, avatarUploadTargetFields());
}
json::Json AvatarUploadTarget::toJson() const {
  return json::encodeRecord(*this, avatarUploadTargetFields());
}

}  // namespace quarro::app
