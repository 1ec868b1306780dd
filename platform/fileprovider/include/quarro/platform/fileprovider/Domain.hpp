// One file-provider domain: an identifier that names all its state and the name the file manager shows.
#pragma once

#include <string>

namespace quarro::platform::fileprovider {

struct Domain {
  std::string identifier;
  std::string displayName;
  friend bool operator==(const Domain&, const Domain&) = default;
};

}  // namespace quarro::platform::fileprovider
