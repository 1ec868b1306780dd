/*
 * Sorts the user's organizations by what deleting the account would do to them, and words the
 * outcome. The constructor fills three lists in one pass, each organization landing in exactly
 * one, and the text methods read nothing but those lists. A non-empty blocking list is what makes
 * refusal() return a sentence, so callers test that before deleting.
 */
#include "account/AccountDeletionPlan.hpp"

#include <algorithm>

#include "orgs/OrgText.hpp"

namespace quarro::app {
namespace {

std::string names(const std::vector<Org>& orgs) {
  std::vector<std::string> out;
  for (const auto& o : orgs) out.push_back(o.name);
  return OrgText::list(out);
}

}  // namespace

AccountDeletionPlan::AccountDeletionPlan(const std::vector<Org>& orgs, const std::string& sub) {
  for (const auto& org : orgs) {
    // Headcount is tested first, so a one-person organization is doomed whatever the role. With
    // two people, an owner who shares ownership with another sub leaves, while an owner with no
    // other sub in owners blocks the deletion.
    if (org.people <= 1) {
      doomed.push_back(org);
    } else if (org.role != OrgRole::owner ||
               std::ranges::any_of(org.owners, [&](const PersonRef& p) { return p.sub != sub; })) {
      leave.push_back(org);
    } else {
      blocking.push_back(org);
    }
  }
}

std::optional<std::string> AccountDeletionPlan::refusal() const {
  if (blocking.empty()) return std::nullopt;
  return "You own " + names(blocking) + ", which other people are in. Make someone else " +
         (blocking.size() == 1 ? "its" : "their") + " owner on People, then delete your account.";
}

std::vector<std::string> AccountDeletionPlan::confirmationLines() const {
  std::vector<std::string> lines;
  if (doomed.size() == 1)
    lines.push_back(doomed[0].name + " goes with its workspaces, machines and disks: nobody else is in it.");
  else if (!doomed.empty())
    lines.push_back(names(doomed) + " go with their workspaces, machines and disks: nobody else is in them.");
  if (leave.size() == 1)
    lines.push_back("You are taken out of " + leave[0].name +
                    ". Its workspaces stay, and so does what you started there.");
  else if (!leave.empty())
    lines.push_back("You are taken out of " + names(leave) +
                    ". Their workspaces stay, and so does what you started there.");
  return lines;
}

std::optional<std::string> AccountDeletionPlan::ownersNote() const {
  if (leave.empty()) return std::nullopt;
  if (leave.size() == 1) return leave[0].name + "'s owners get an email saying you are no longer in it.";
  return std::string("Their owners get an email saying you are no longer in them.");
}

}  // namespace quarro::app
