// A user's round picture, loaded from its address, with a circle of initials while it loads, after a
// failure, and when there is no picture.
#pragma once

#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct Avatar {
  std::string name;
  std::string email;
  std::optional<std::string> url;
  double size = 32;  // diameter

  // Up to two letters from the name (the e-mail address when the name is empty), upper case; "?" when none.
  static std::string initials(const std::string& name, const std::string& email);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
