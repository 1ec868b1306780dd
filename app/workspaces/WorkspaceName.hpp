// The checks a workspace's name passes before a create or a rename sends it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarro::app {

struct WorkspaceName {
  // In user-perceived characters.
  static constexpr std::size_t limit = 80;
  // What is wrong with `trimmed` as a name, as the sentence to show; none when it may be sent.
  static std::optional<std::string> problem(std::string_view trimmed);
};

}  // namespace quarro::app
