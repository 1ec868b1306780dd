// Namespace-blind element matching shared by the multistatus and change-feed readers.
#pragma once

#include <pugixml.hpp>
#include <string_view>

namespace quarro::client::files {

// The element's name without its prefix.
std::string_view localName(const pugi::xml_node& node);

// The first element child with that local name.
pugi::xml_node childByLocalName(const pugi::xml_node& node, std::string_view name);

}  // namespace quarro::client::files
