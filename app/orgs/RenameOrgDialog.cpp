/*
 * Keeps the edited name in component state, shared by the text field, the Save button's disabled
 * check and the save handler. The state is filled with the organization's current name when the
 * card appears.
 */
#include "orgs/RenameOrgDialog.hpp"

#include "design/Palette.hpp"
#include "models/TextTrim.hpp"
#include "orgs/OrgDialogCard.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View RenameOrgDialog::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        // Starts empty, so Save is disabled until the current name is filled in or something is
        // typed. A name that trims to nothing disables it again.
        auto name = ctx.state(std::string());
        auto& p = palette(ctx.environment());
        return View(OrgDialogCard{
                        .title = "Rename " + d.org.name,
                        .subtitle = "Everyone in it sees the new name, in the switcher and on People.",
                        .primaryTitle = "Save",
                        .primaryColor = p.primary,
                        .primaryDisabled = trimBlanks(name.get()).empty(),
                        .busy = d.busy,
                        .error = d.error,
                        .onCancel = d.onCancel,
                        .onPrimary =
                            [name, save = d.onSave] {
                              // Passes the text as it stands in the field; the trimmed copy serves
                              // only the disabled check.
                              if (save) save(name.get());
                            },
                        .content = {VStack(
                            8, HAlign::leading, OrgTextField{"Name", name, false},
                            OrgNote{"Invoices keep the name in the billing details. Change that on "
                                    "Billing."})}})
            .onAppear([name, current = d.org.name] { name.set(current); });
      },
      "RenameOrgDialog");
}

}  // namespace quarro::app
