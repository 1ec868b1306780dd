/*
 * Collects an address, a role and a set of ticked workspaces in component state and hands them to
 * the presenter when the primary button is pressed. The role decides whether the checklist is
 * shown, and the address decides whether the button is enabled. A preselected workspace is ticked
 * when the card appears.
 */
#include "orgs/InviteDialog.hpp"

#include <set>

#include "design/Palette.hpp"
#include "design/SegmentedToggle.hpp"
#include "models/TextTrim.hpp"
#include "orgs/OrgChecklist.hpp"
#include "orgs/OrgDialogCard.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

bool InviteDialog::validEmail(std::string_view email) {
  auto trimmed = trimBlanks(email);
  auto at = trimmed.find('@');
  // Refuses a missing "@" and one in first place, so "@acme.com" fails.
  if (at == std::string::npos || at == 0) return false;
  return trimmed.find('.', at + 1) != std::string::npos;
}

View InviteDialog::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto email = ctx.state(std::string());
        auto role = ctx.state(OrgRole::member);
        auto ticked = ctx.state(std::set<std::string>());
        auto& p = palette(ctx.environment());

        std::vector<View> content{
            VStack(8, HAlign::leading, OrgFieldLabel{"Email"},
                   orgFieldBox(TextField("name@company.com", email), false)),
            VStack(8, HAlign::leading, OrgFieldLabel{"Role"},
                   SegmentedToggle<OrgRole>{
                       {{OrgRole::member, "Member"}, {OrgRole::owner, "Owner"}}, role, true},
                   OrgNote{"A member works in the workspaces you tick below. An owner sees every workspace, "
                           "the card "
                           "and the invoices, and can invite people."})};
        // The checklist belongs to the member role. Switching to owner hides it but leaves the
        // ticked set as it was, so switching back shows the same ticks.
        if (role.get() == OrgRole::member && !d.workspaces.empty()) {
          std::vector<OrgCheckRow> rows;
          for (auto& w : d.workspaces) rows.push_back({w.id, w.name});
          content.push_back(VStack(8, HAlign::leading, OrgFieldLabel{"Workspaces they can use"},
                                   OrgChecklist{rows, ticked}));
        }
        content.push_back(
            OrgNote{"Whoever can use a workspace can read every file in it, including what other people left "
                    "there."});

        // Reads the state when pressed, not when the card was built.
        auto send = [d, email, role, ticked] {
          auto chosen = ticked.get();
          // Walks the workspaces rather than the set, so the ids go out in the order listed, not
          // sorted by id, and a ticked id that is not in the list is left out.
          std::vector<std::string> ids;
          for (auto& w : d.workspaces)
            if (chosen.contains(w.id)) ids.push_back(w.id);
          if (d.onSend) d.onSend(trimBlanks(email.get()), role.get(), ids);
        };
        auto appear = [d, ticked] {
          // With no preselection, or one whose id is not among the workspaces, the ticks stay as
          // they are. A match replaces the whole set with that one id.
          if (!d.preselected) return;
          for (auto& w : d.workspaces)
            if (w.id == *d.preselected) ticked.set({w.id});
        };
        return View(OrgDialogCard{
                        .title = "Invite to " + d.orgName,
                        .subtitle =
                            "They get a link by email. It works for 7 days, and only for this address.",
                        .primaryTitle = "Send invitation",
                        .primaryColor = p.primary,
                        .primaryDisabled = !validEmail(email.get()),
                        .busy = d.busy,
                        .error = d.error,
                        .onCancel = d.onCancel,
                        .onPrimary = send,
                        .content = std::move(content)})
            .onAppear(appear);
      },
      "InviteDialog");
}

}  // namespace quarro::app
