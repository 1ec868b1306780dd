/*
 * Shows a card whose primary button stays disabled until the typed text matches the organization's
 * name. The text lives in component state, which the field writes and both the button check and
 * the delete callback read. The deletion itself is left to the presenter.
 */
#include "orgs/DeleteOrgDialog.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "models/TextTrim.hpp"
#include "orgs/OrgDialogCard.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View DeleteOrgDialog::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto typed = ctx.state(std::string());
        auto& p = palette(ctx.environment());
        // The match is exact apart from blanks at the ends: for "Acme", typing " Acme " enables
        // the button, while "acme" leaves it disabled.
        return View(OrgDialogCard{
            .title = "Delete " + d.org.name,
            .subtitle =
                "Only an organization with no workspaces can be deleted. Its invoices stay in Stripe.",
            .primaryTitle = "Delete organization",
            .primaryColor = p.error,
            .primaryDisabled = trimBlanks(typed.get()) != d.org.name,
            .busy = d.busy,
            .error = d.error,
            .onCancel = d.onCancel,
            .onPrimary =
                [typed, remove = d.onDelete] {
                  // Trims again so the presenter receives the same value the button check
                  // compared, not the raw field text.
                  if (remove) remove(trimBlanks(typed.get()));
                },
            .content = {VStack(6, HAlign::leading,
                               Text("Type the name to confirm")
                                   .font(TypeScale::callout(FontWeight::medium))
                                   .foregroundColor(p.muted),
                               OrgTextField{d.org.name, typed, false})}});
      },
      "DeleteOrgDialog");
}

}  // namespace quarro::app
