// Namespace-blind element matching: the prefix is dropped and the namespace is not consulted.
#include "files/DavXml.hpp"

namespace quarro::client::files {

std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child_by_local(const pugi::xml_node& node, std::string_view localName) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && local_name(child) == localName) return child;
  }
  return {};
}

}  // namespace quarro::client::files
