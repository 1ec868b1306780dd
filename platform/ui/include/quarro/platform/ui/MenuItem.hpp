// Entries of a menu: actions (with a role and a symbol), sections with an optional header, and dividers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarro::platform::ui {

enum class ButtonRole { none, cancel, destructive };

struct MenuItem {
  enum class Kind { action, divider, section };
  Kind kind = Kind::action;
  std::string title;
  std::optional<std::string> systemImage;
  ButtonRole role = ButtonRole::none;
  bool disabled = false;
  std::function<void()> action;
  std::vector<MenuItem> children;  // a section's items

  static MenuItem button(std::string title, std::function<void()> action, ButtonRole role = ButtonRole::none,
                         std::optional<std::string> systemImage = std::nullopt) {
    MenuItem m;
    m.title = std::move(title);
    m.action = std::move(action);
    m.role = role;
    m.systemImage = std::move(systemImage);
    return m;
  }
  static MenuItem divider() { return MenuItem{Kind::divider}; }
  static MenuItem section(std::string header, std::vector<MenuItem> items) {
    MenuItem m{Kind::section, std::move(header)};
    m.children = std::move(items);
    return m;
  }
  MenuItem disabledIf(bool d) const {
    auto copy = *this;
    copy.disabled = d;
    return copy;
  }
};

// A button of an alert or confirmation dialog.
struct AlertButton {
  std::string title;
  ButtonRole role = ButtonRole::none;
  std::function<void()> action;
};

}  // namespace quarro::platform::ui
