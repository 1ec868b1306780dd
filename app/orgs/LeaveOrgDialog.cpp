/*
 * Puts the wording from LeaveCopy on a dialog card: the subtitle and bullets follow from the same
 * workspaces, name and owner flag, so they agree with each other. The dialog keeps no state, and
 * confirming or cancelling goes to the presenter's callbacks.
 */
#include "orgs/LeaveOrgDialog.hpp"

#include "design/Palette.hpp"
#include "orgs/LeaveCopy.hpp"
#include "orgs/OrgDialogCard.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View LeaveOrgDialog::body() const {
  return EnvironmentReader([d = *this](const Environment& env) {
    std::vector<View> content{
        OrgBulletBox{LeaveCopy::bullets(d.workspaces, d.orgName, d.owner, d.startedSomething)}};
    // The note appears only if another owner exists, since d.owners leaves the user out.
    if (auto mail = LeaveCopy::mailLine(d.owners)) content.push_back(OrgNote{*mail});
    return View(OrgDialogCard{.title = "Leave " + d.orgName + "?",
                              .subtitle = LeaveCopy::subtitle(d.workspaces, d.orgName, d.owner),
                              .primaryTitle = "Leave " + d.orgName,
                              .primaryColor = palette(env).error,
                              .busy = d.busy,
                              .error = d.error,
                              .onCancel = d.onCancel,
                              .onPrimary = d.onLeave,
                              .content = std::move(content)});
  });
}

}  // namespace quarro::app
