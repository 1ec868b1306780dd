/*
 * Tells a member with no shared workspace who can change that, naming the owners when they are
 * known. The sentence is built apart from the page, in a static function that needs only the
 * owners.
 */
#include "orgs/NothingSharedView.hpp"

#include "orgs/OrgStatePage.hpp"
#include "orgs/OrgText.hpp"

namespace quarro::app {

std::string NothingSharedView::detail(const std::vector<PersonRef>& owners) {
  std::string text = "An owner chooses which workspaces you can use.";
  std::vector<std::string> names;
  for (auto& o : owners) names.push_back(o.displayName());
  // One name gets the singular, two or more are joined into a list, and none leaves just the
  // opening sentence.
  if (names.size() == 1) return text + " The owner is " + names.front() + ".";
  if (names.size() > 1) return text + " The owners are " + OrgText::list(names) + ".";
  return text;
}

platform::ui::View NothingSharedView::body() const {
  return OrgStatePage{orgName, "You joined as a member.", "Nothing in " + orgName + " is shared with you yet",
                      detail(owners)};
}

}  // namespace quarro::app
