// Paths of the share and item identifiers: an item's identifier is its path, the root's is the root
// container identifier.
#pragma once

#include <string>

#include "quarro/platform/fileprovider/ItemIdentifier.hpp"

namespace quarro::files {

struct FilesPath {
  using ItemIdentifier = platform::fileprovider::ItemIdentifier;

  static std::string parent(std::string path);
  // "/" + name under the root, else the folder (without one final "/") + "/" + name.
  static std::string child(std::string folder, const std::string& name);
  static ItemIdentifier identifier(const std::string& path);
  static std::string path(const ItemIdentifier& identifier);
};

}  // namespace quarro::files
