// Where a profile photo is uploaded, and where it is served afterwards.
#pragma once

#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct AvatarUploadTarget {
  std::string putUrl;
  std::string publicUrl;

  static json::Decoded<AvatarUploadTarget> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
