/*
 * Turns an already trimmed name into the sentence to show, counting graphemes, so that 80 pass and
 * 81 are refused.
 */
#include "workspaces/WorkspaceName.hpp"

#include "quarro/platform/foundation/UnicodeText.hpp"

namespace quarro::app {

std::optional<std::string> WorkspaceName::problem(std::string_view trimmed) {
  if (trimmed.empty()) return std::string("Give the workspace a name.");
  if (platform::foundation::UnicodeText::graphemeCount(trimmed) > limit)
    return "Keep it under " + std::to_string(limit) + " characters.";
  return std::nullopt;
}

}  // namespace quarro::app
