// Where a profile photo is uploaded, and where it is served afterwards.
#pragma once

#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct AvatarUploadTarget {
  std::string putURL;
  std::string publicURL;

  static auto fields() {
    return std::tuple{json::required("put_url", &AvatarUploadTarget::putURL),
                      json::required("public_url", &AvatarUploadTarget::publicURL)};
  }
};

}  // namespace quarro::app
