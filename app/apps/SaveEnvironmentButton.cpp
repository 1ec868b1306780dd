/*
 * Builds the pill that asks for a save from a copied workspace entry and the live model. The entry
 * decides the title, the tooltip and most of the disabling, while the model's set of workspaces
 * being saved drives the spinner. A press starts no save: it clears the workspace's old error and
 * sets the binding that opens the dialog.
 */
#include "apps/SaveEnvironmentButton.hpp"

#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

// The pending version is tested first, so a running workspace with one still gets a reason; the
// default branch answers for statuses other than running and paused.
std::optional<std::string> SaveEnvironmentButton::blockedReason(const EnvironmentViewModel::Entry& entry) {
  if (entry.pending()) return "A snapshot is already being taken.";
  switch (entry.status) {
    case WorkstationStatus::running:
      return std::nullopt;
    case WorkstationStatus::paused:
      return "The workspace is paused. Resume it to save its environment.";
    default:
      return "The workspace is starting. Save its environment once it is up.";
  }
}

View SaveEnvironmentButton::body() const {
  return EnvironmentReader([b = *this](const Environment& env) -> View {
    auto& p = palette(env);
    auto* model = b.model;
    const auto pending = b.entry.pending();
    const bool saving = model && model->saving->contains(b.entry.id);
    std::string title = pending ? "Saving v" + std::to_string(pending->version) + "\u2026"
                                : "Save as v" + std::to_string(b.entry.nextVersion());
    auto confirming = b.confirmingSave;
    return PillButton{.title = std::move(title),
                      .systemImage = "square.stack.3d.up",
                      .kind = PillButton::Kind::filled(p.primary),
                      .isLoading = saving,
                      .loadingTitle = "Saving",
                      .disabled = pending || saving || b.entry.status != WorkstationStatus::running,
                      .help = blockedReason(b.entry),
                      .action = [model, confirming, id = b.entry.id] {
                        // The map is copied, changed and assigned back as a whole, and only when
                        // it holds this workspace, so a press with nothing to clear publishes no
                        // change.
                        if (model && model->saveError->contains(id)) {
                          auto errors = model->saveError.get();
                          errors.erase(id);
                          model->saveError = std::move(errors);
                        }
                        confirming.set(true);
                      }};
  });
}

}  // namespace quarro::app
