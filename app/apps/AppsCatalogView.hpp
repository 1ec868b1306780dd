// The catalogue inside a workspace's applications section: the search field, the filter chips and a grid
// of application cards, or a framed text when nothing passes. Only the search text and the chosen chip
// are its own; card buttons go back to the section through `onAction`.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

#include "apps/AppCard.hpp"
#include "apps/AppCatalog.hpp"
#include "apps/WorkspaceApplications.hpp"

namespace quarro::app {

struct AppsCatalogView {
  AppCatalog catalog;
  WorkspaceApplications view;
  std::string capabilityHint;
  std::optional<std::string> pending;  // the application whose request is in flight
  std::function<std::optional<std::string>(const CatalogApp&)> logoUrl;
  std::function<void(AppCardAction, const CatalogApp&)> onAction;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
