// The design system's own page: every component in every state.
#include "AppShotFeatures.hpp"
#include "design/showcase/ComponentsShowcase.hpp"

namespace quarro::testing::appshots {

void addDesignShots(ShotRegistry& shots, ShotFakes&) {
  shots.add({.name = "components",
             .summary = "every design-system component in every state (as tall as its content)",
             .open = [](ShotContext&) { return [] { return app::componentsShowcase(); }; },
             .height = ShotPage::Height::content});
}

}  // namespace quarro::testing::appshots
