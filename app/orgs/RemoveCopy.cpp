/*
 * Composes the remove dialog's sentences from plain values, with no state of its own. An owner is
 * described by the whole organization and a member by the named workspaces, so subtitle() and
 * bullets() need the same owner flag and list to agree with each other.
 */
#include "orgs/RemoveCopy.hpp"

#include "orgs/OrgText.hpp"

namespace quarro::app {

std::string RemoveCopy::subtitle(const std::string& first, const std::vector<std::string>& workspaces,
                                 const std::string& orgName, bool owner) {
  // The owner test must come first: an owner may arrive with an empty list, which would otherwise
  // read as having no workspace.
  if (owner) return first + " loses every workspace in " + orgName + " the moment you confirm.";
  if (!workspaces.empty()) return first + " loses " + OrgText::list(workspaces) + " the moment you confirm.";
  return first + " has no workspace in " + orgName + " yet. Removing takes " + first + " out of it.";
}

std::vector<std::string> RemoveCopy::bullets(const std::string& first,
                                             const std::vector<std::string>& workspaces,
                                             const std::string& orgName, bool owner,
                                             const RunningMachines& running) {
  std::vector<std::string> lines;
  // A member without workspaces gets neither access line, as there is nothing to lose.
  if (owner || !workspaces.empty()) {
    auto scope = owner ? orgName : OrgText::list(workspaces);
    lines.push_back(first + "'s SSH keys leave every machine in " + scope + ".");
    lines.push_back("The laptops and phones " + first + " paired stop connecting to those machines.");
  }
  // A total of zero adds no line. With one machine the advice reads "Pause it", with two "Pause
  // them".
  if (int total = running.total(); total > 0) {
    std::string p = total == 1 ? "it" : "them";
    lines.push_back("What " + first + " started keeps running: " + running.text() + ". Pause " + p +
                    " on Machines if you want " + p + " stopped.");
  }
  lines.push_back("Files " + first + " already copied off a machine cannot be taken back.");
  return lines;
}

std::optional<std::string> RemoveCopy::mailLine(const std::string& first,
                                                const std::vector<PersonRef>& otherOwners) {
  // With no other owner there is no mail sentence at all, and exactly one is named.
  if (otherOwners.empty()) return std::nullopt;
  if (otherOwners.size() == 1)
    return "The other owner, " + otherOwners.front().displayName() + ", gets an email saying you removed " +
           first + ".";
  return "The other owners get an email saying you removed " + first + ".";
}

}  // namespace quarro::app
