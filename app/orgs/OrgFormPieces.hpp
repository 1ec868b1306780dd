// The pieces placed in an organization dialog's card: a field's label, a small note, a one-line field that
// keeps at most 80 characters, and a bordered list of bullet lines.
#pragma once

#include <string>
#include <vector>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct OrgFieldLabel {
  std::string text;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct OrgNote {
  std::string text;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct OrgTextField {
  static constexpr std::size_t limit = 80;
  std::string placeholder;
  platform::ui::Binding<std::string> text;
  bool invalid = false;

  // `text` that cuts every longer value to its first 80 characters as readers count them.
  static platform::ui::Binding<std::string> capped(platform::ui::Binding<std::string> text);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

// The field look the kit's text field and the invite address share, without the cap.
platform::ui::View orgFieldBox(platform::ui::View field, bool invalid);

struct OrgBulletBox {
  std::vector<std::string> lines;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
