// The dialog with what an install or update printed: the tail of the operation's output, whether it was
// cut, and a Close button. It shows the record it is given and fetches nothing.
#pragma once

#include <functional>
#include <optional>

#include "quarro/platform/ui/View.hpp"

#include "apps/AppCatalog.hpp"
#include "apps/AppOperation.hpp"

namespace quarro::app {

struct AppLogView {
  AppOperation operation;
  std::optional<AppCatalog> catalog;
  std::function<void()> onClose;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
