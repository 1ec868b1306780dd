/*
 * Turns the person's role and workspaces into the inputs RemoveCopy needs, then lays its sentences
 * out in a dialog card. Nothing is changed here: the primary button runs the caller's onRemove,
 * and busy and error are shown as the caller set them.
 */
#include "orgs/RemovePersonDialog.hpp"

#include "design/Palette.hpp"
#include "orgs/OrgDialogCard.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "orgs/RemoveCopy.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View RemovePersonDialog::body() const {
  return EnvironmentReader([d = *this](const Environment& env) {
    PersonRef ref{d.person.sub, d.person.name, d.person.email};
    auto first = ref.firstName();
    bool owner = d.person.role == OrgRole::owner;
    std::vector<std::string> names;
    // Names stay empty for an owner, whose text speaks of the whole organization instead. The same
    // list feeds both the bullets and the subtitle.
    if (!owner)
      for (auto& w : d.person.workspaces) names.push_back(w.name);
    std::vector<View> content{OrgBulletBox{RemoveCopy::bullets(first, names, d.orgName, owner, d.running)}};
    // The note about the email is added only when there is another owner to receive it.
    if (auto mail = RemoveCopy::mailLine(first, d.otherOwners)) content.push_back(OrgNote{*mail});
    return View(OrgDialogCard{.title = "Remove " + ref.displayName() + " from " + d.orgName + "?",
                              .subtitle = RemoveCopy::subtitle(first, names, d.orgName, owner),
                              .primaryTitle = "Remove " + ref.displayName(),
                              .primaryColor = palette(env).error,
                              .busy = d.busy,
                              .error = d.error,
                              .onCancel = d.onCancel,
                              .onPrimary = d.onRemove,
                              .content = std::move(content)});
  });
}

}  // namespace quarro::app
