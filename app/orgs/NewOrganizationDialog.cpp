/*
 * Shows a card with one name field, whose text lives in component state behind a binding that also
 * reports edits to the presenter. The primary button needs a name that is more than blanks and
 * passes it to onCreate. While busy, its title changes to show that the creation is running.
 */
#include "orgs/NewOrganizationDialog.hpp"

#include "design/Palette.hpp"
#include "models/TextTrim.hpp"
#include "orgs/OrgDialogCard.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View NewOrganizationDialog::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto name = ctx.state(std::string());
        // Wraps the state so that a real edit also calls onNameChange, which a plain state binding
        // would not do.
        auto typed = Binding<std::string>([name] { return name.get(); },
                                          [name, changed = d.onNameChange](std::string v) {
                                            // A write of the same text is not an edit: without
                                            // this return, setting "Acme" over "Acme" would call
                                            // onNameChange. The comparison has to come before the
                                            // move below, which empties v.
                                            if (v == name.get()) return;
                                            name.set(std::move(v));
                                            if (changed) changed();
                                          });
        auto& p = palette(ctx.environment());
        return View(OrgDialogCard{
            .title = "New organization",
            .subtitle =
                "Its own card, its own invoice, its own workspaces and people. Use one for each company "
                "you bill.",
            .primaryTitle = d.busy ? "Creating\u2026" : "Create organization",
            .primaryColor = p.primary,
            .primaryDisabled = trimBlanks(name.get()).empty(),
            .busy = d.busy,
            .error = d.error,
            .onCancel = d.onCancel,
            .onPrimary =
                [name, create = d.onCreate] {
                  // Passes the text as typed; trimming serves only the check that enables the
                  // button.
                  if (create) create(name.get());
                },
            .content = {
                VStack(8, HAlign::leading, OrgFieldLabel{"Name"},
                       OrgTextField{"e.g. Northwind Studio", typed, false},
                       OrgNote{"You can rename it later."}),
                OrgNote{"It costs nothing until it has a workspace. Its first workspace asks for a card."}}});
      },
      "NewOrganizationDialog");
}

}  // namespace quarro::app
