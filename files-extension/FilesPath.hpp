// Paths of the share and item identifiers: an item's identifier is its path, the root's is the root
// container identifier.
#pragma once

#include <string>

#include "quarro/platform/fileprovider/ItemIdentifier.hpp"

namespace quarro::files::FilesPath {

using platform::fileprovider::ItemIdentifier;

std::string parent(std::string path);
// "/" + name under the root, else the folder (without one final "/") + "/" + name.
std::string child(std::string folder, const std::string& name);
ItemIdentifier identifier(const std::string& path);
std::string path(const ItemIdentifier& identifier);

}  // namespace quarro::files::FilesPath
