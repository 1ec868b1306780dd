// Namespace-blind element matching: the prefix is dropped and the namespace is not consulted.
#include "files/DavXml.hpp"

namespace quarro::client::files {

std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node childByLocalName(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && localName(child) == name) return child;
  }
  return {};
}

}  // namespace quarro::client::files
