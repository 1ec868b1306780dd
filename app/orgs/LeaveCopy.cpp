/*
 * Words the leave dialog from plain values: the workspaces lost, the organization's name, whether
 * the user is an owner and who the other owners are. The functions share no state, and for the
 * subtitle and bullets being an owner outweighs the workspace list.
 */
#include "orgs/LeaveCopy.hpp"

#include "orgs/OrgText.hpp"

namespace quarro::app {

std::string LeaveCopy::subtitle(const std::vector<std::string>& workspaces, const std::string& orgName,
                                bool owner) {
  // Tested first because an owner loses the whole organization, so the list is ignored even when
  // it is empty.
  if (owner) return "You lose every workspace in " + orgName + " the moment you confirm.";
  if (workspaces.empty()) return "You have no workspace in " + orgName + " yet. Leaving takes you out of it.";
  return "You lose " + OrgText::list(workspaces) + " the moment you confirm.";
}

std::vector<std::string> LeaveCopy::bullets(const std::vector<std::string>& workspaces,
                                            const std::string& orgName, bool owner, bool startedSomething) {
  std::vector<std::string> lines;
  // A member without workspaces has no machines to lose, so both lines are skipped. That leaves
  // only the closing line, plus the one about started work if it applies.
  if (owner || !workspaces.empty()) {
    auto scope = owner ? orgName : OrgText::list(workspaces);
    lines.push_back("Your SSH keys leave every machine in " + scope + ".");
    lines.push_back("The laptops and phones you paired stop connecting to those machines.");
  }
  if (startedSomething) lines.push_back("What you started keeps running, and the owners can see it.");
  lines.push_back("To come back, an owner invites you again.");
  return lines;
}

std::optional<std::string> LeaveCopy::mailLine(const std::vector<PersonRef>& owners) {
  // With nobody to write to there is no sentence at all, and the caller drops the note.
  if (owners.empty()) return std::nullopt;
  if (owners.size() == 1)
    return "The owner, " + owners.front().displayName() + ", gets an email saying you left.";
  std::vector<std::string> names;
  for (auto& o : owners) names.push_back(o.displayName());
  return "The owners, " + OrgText::list(names) + ", get an email saying you left.";
}

}  // namespace quarro::app
