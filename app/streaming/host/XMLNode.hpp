// One element of a streaming host's XML reply: its name as written (prefix included), the character data
// directly inside it (untrimmed, also between children), its attributes and its child elements in order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarro::app {

struct XMLNode {
  std::string name;
  std::string text;
  std::map<std::string, std::string> attributes;
  std::vector<XMLNode> children;

  // The root element of a well-formed document; nothing for anything else.
  static std::optional<XMLNode> parse(std::string_view document);

  // The first descendant of that name, depth first in document order; the node itself never matches.
  const XMLNode* first(std::string_view sought) const;
  // Every descendant of that name in the same order.
  std::vector<const XMLNode*> all(std::string_view sought) const;
  // The trimmed text of the first descendant of that name.
  std::optional<std::string> firstText(std::string_view sought) const;
};

// White space and line breaks cut from both ends.
std::string trimmedHostText(std::string_view text);

}  // namespace quarro::app
