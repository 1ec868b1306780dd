// Namespace-blind element matching shared by the multistatus and change-feed readers.
#pragma once

#include <pugixml.hpp>
#include <string_view>

namespace quarro::client::files {

// The element's name without its prefix.
std::string_view local_name(const pugi::xml_node& node);

// The first element child with that local name.
pugi::xml_node child_by_local(const pugi::xml_node& node, std::string_view localName);

}  // namespace quarro::client::files
