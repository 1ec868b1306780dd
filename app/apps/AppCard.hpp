// The tile of one catalogue application: logo, name, summary, the state chip when it is on the workspace,
// a one-line hint and at most one button. It keeps nothing and reports its button through `onAction`.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

#include "apps/AppCatalog.hpp"
#include "apps/WorkspaceApplications.hpp"

namespace quarro::app {

enum class AppCardAction { install, cancel, update, log, check };

struct AppStateChip {
  AppRow::State state = AppRow::State::unknown;
  std::string title;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct AppCard {
  CatalogApp app;
  std::optional<AppRow> row;
  std::string hint;
  std::optional<std::string> logoUrl;
  std::optional<std::string> chipTitle;
  bool capable = false;
  std::string capabilityHint;
  bool busy = false;
  std::function<void(AppCardAction)> onAction;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
