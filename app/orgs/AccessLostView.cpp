/*
 * Fills an OrgStatePage with the two names it was given, telling the user what they lost, who took
 * it away and where to go next.
 */
#include "orgs/AccessLostView.hpp"

#include "orgs/OrgStatePage.hpp"

namespace quarro::app {

platform::ui::View AccessLostView::body() const {
  return OrgStatePage{
      workspaceName, orgName, "You no longer have access to " + workspaceName,
      "An owner of " + orgName +
          " took it away. Anything you started there keeps running, and the owners can see it. Your "
          "other workspaces are in the switcher."};
}

}  // namespace quarro::app
