/*
 * Builds the confirmation card from what the presenter supplies and keeps no state of its own:
 * both buttons go straight to the presenter's callbacks, and progress or failure shows up only
 * through the busy and error values passed in.
 */
#include "orgs/DeleteAccountDialog.hpp"

#include "design/Palette.hpp"
#include "orgs/OrgDialogCard.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View DeleteAccountDialog::body() const {
  // The closure holds a copy of the dialog, so it does not depend on this struct's lifetime.
  return EnvironmentReader([d = *this](const Environment& env) {
    std::vector<View> content;
    // An empty list adds no box; without a note as well, the card's content is empty.
    if (!d.confirmationLines.empty()) content.push_back(OrgBulletBox{d.confirmationLines});
    if (d.ownersNote) content.push_back(OrgNote{*d.ownersNote});
    return View(OrgDialogCard{.title = "Delete your account?",
                              .subtitle = "It goes at once, and none of it comes back.",
                              .primaryTitle = "Delete account",
                              .primaryColor = palette(env).error,
                              .busy = d.busy,
                              .error = d.error,
                              .onCancel = d.onCancel,
                              .onPrimary = d.onDelete,
                              .content = std::move(content)});
  });
}

}  // namespace quarro::app
