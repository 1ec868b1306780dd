/*
 * Builds the dialog around one set of ticked ids kept as component state. The card's appearance
 * fills the set from the person's current workspaces, the checklist shares it, and Save turns it
 * into ids through saved() before calling onSave. What onSave receives is the whole list the
 * person should end up with, not a list of changes.
 */
#include "orgs/PersonWorkspacesDialog.hpp"

#include "design/Palette.hpp"
#include "models/PersonRef.hpp"
#include "orgs/OrgChecklist.hpp"
#include "orgs/OrgDialogCard.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

std::vector<std::string> PersonWorkspacesDialog::saved(const OrgPerson& person,
                                                       const std::vector<WorkspaceRef>& workspaces,
                                                       const std::set<std::string>& ticked) {
  std::vector<std::string> ids;
  std::set<std::string> listed;
  for (auto& w : workspaces) {
    // Records every workspace on offer, ticked or not, so the next loop can tell one that was
    // unticked from one that was never shown.
    listed.insert(w.id);
    if (ticked.contains(w.id)) ids.push_back(w.id);
  }
  // Example: the person has A and C, the dialog lists A and B, and only B is ticked. The first
  // loop gives B, A is dropped because it was listed, and C is kept, so the result is B, C.
  for (auto& w : person.workspaces)
    if (!listed.contains(w.id)) ids.push_back(w.id);
  return ids;
}

View PersonWorkspacesDialog::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto ticked = ctx.state(std::set<std::string>());
        auto& p = palette(ctx.environment());
        PersonRef ref{d.person.sub, d.person.name, d.person.email};
        auto first = ref.firstName();
        std::vector<OrgCheckRow> rows;
        for (auto& w : d.workspaces) rows.push_back({w.id, w.name});
        // May hold ids the dialog does not list. They do no harm in the ticked set, since saved()
        // looks up only listed ids there and takes the unlisted ones from the person.
        std::set<std::string> current;
        for (auto& w : d.person.workspaces) current.insert(w.id);
        return View(OrgDialogCard{
                        .title = "What " + ref.displayName() + " can use",
                        .subtitle =
                            "A member works only in the workspaces ticked here. Owners always see every "
                            "workspace.",
                        .primaryTitle = "Save",
                        .primaryColor = p.primary,
                        .busy = d.busy,
                        .error = d.error,
                        .onCancel = d.onCancel,
                        .onPrimary =
                            [d, ticked] {
                              // Reads the set when Save is pressed, so it sees the latest ticks.
                              // The check matters because calling an empty std::function throws.
                              if (d.onSave) d.onSave(saved(d.person, d.workspaces, ticked.get()));
                            },
                        .content = {VStack(8, HAlign::leading, OrgFieldLabel{"Workspaces in " + d.orgName},
                                           OrgChecklist{rows, ticked}),
                                    OrgNote{"Unticking a workspace takes it away at once: " + first +
                                            "'s SSH keys leave its machines, and the devices " + first +
                                            " paired stop connecting to them."}}})
            .onAppear([ticked, current] { ticked.set(current); });
      },
      "PersonWorkspacesDialog");
}

}  // namespace quarro::app
