// The reply tree, read with pugixml and copied into plain nodes. Namespaces are not processed.
#include "streaming/host/XMLNode.hpp"

#include <pugixml.hpp>

namespace quarro::app {

namespace {

// Recurses once per level of nesting. Text pieces are joined in order, so "<a>x<b/>y</a>" gives
// `a` the text "xy"; comments and processing instructions are dropped.
XMLNode copy(const pugi::xml_node& element) {
  XMLNode node;
  node.name = element.name();
  for (const auto& attribute : element.attributes()) node.attributes[attribute.name()] = attribute.value();
  for (const auto& child : element.children()) {
    switch (child.type()) {
      case pugi::node_element:
        node.children.push_back(copy(child));
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        node.text += child.value();
        break;
      default:
        break;
    }
  }
  return node;
}

// Adds a match before looking inside it, so nested matches are listed too. The pointers refer into
// the tree and last only while it is neither changed nor destroyed.
void collect(const XMLNode& node, std::string_view sought, std::vector<const XMLNode*>& out) {
  for (const auto& child : node.children) {
    if (child.name == sought) out.push_back(&child);
    collect(child, sought, out);
  }
}

}  // namespace

std::optional<XMLNode> XMLNode::parse(std::string_view document) {
  pugi::xml_document tree;
  // By default pugixml discards text made only of white space; parse_ws_pcdata keeps it, so the
  // node text stays untrimmed.
  const auto parsed = tree.load_buffer(document.data(), document.size(),
                                       pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  // An empty document and an unclosed element both end here.
  if (!parsed) return std::nullopt;
  const auto root = tree.document_element();
  if (!root) return std::nullopt;
  // The strings belong to `tree`, which is destroyed on return, hence the full copy.
  return copy(root);
}

// In "<r><a><x>1</x></a><x>2</x></r>" a search for "x" finds the 1, because an earlier child's
// descendants come before a later child.
const XMLNode* XMLNode::first(std::string_view sought) const {
  for (const auto& child : children) {
    if (child.name == sought) return &child;
    if (const auto* found = child.first(sought)) return found;
  }
  return nullptr;
}

std::vector<const XMLNode*> XMLNode::all(std::string_view sought) const {
  std::vector<const XMLNode*> out;
  collect(*this, sought, out);
  return out;
}

// An element that is present but blank gives an empty string; only a missing one gives nothing.
std::optional<std::string> XMLNode::firstText(std::string_view sought) const {
  const auto* found = first(sought);
  if (!found) return std::nullopt;
  return trimmedHostText(found->text);
}

std::string trimmedHostText(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\v\f";
  const auto from = text.find_first_not_of(space);
  if (from == std::string_view::npos) return {};
  const auto to = text.find_last_not_of(space);
  // For " 12 " the bounds are 1 and 2, so two characters are kept.
  return std::string(text.substr(from, to - from + 1));
}

}  // namespace quarro::app
