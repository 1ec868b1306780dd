/*
 * Words the effects of handing over an organization. cardOwner() first reduces the billing record
 * to you, a named person or unknown, and bullets() picks the card sentence from that result.
 * mailLine() stands apart and needs only the people who get the email.
 */
#include "orgs/TransferCopy.hpp"

#include "orgs/OrgText.hpp"

namespace quarro::app {

TransferCopy::CardOwner TransferCopy::cardOwner(const std::optional<BillingOrg>& org) {
  if (!org) return {CardOwner::Unknown{}};
  // Your own card wins over any name on the record, so the text can say "you".
  if (org->cardAddedByYou) return {CardOwner::You{}};
  // The card holder is tried before whoever added the card. A person with neither name nor email
  // is passed over, so a blank holder still lets the second one be named.
  for (auto* p : {&org->cardHolder, &org->cardAddedBy})
    if (*p && (!(*p)->name.empty() || !(*p)->email.empty())) return {CardOwner::Named{(*p)->displayName()}};
  return {CardOwner::Unknown{}};
}

std::vector<std::string> TransferCopy::bullets(const OrgPerson& chosen,
                                               const std::vector<std::string>& workspaceNames,
                                               const std::string& orgName,
                                               const std::optional<std::string>& card,
                                               const CardOwner& cardOwner) {
  auto first = PersonRef{chosen.sub, chosen.name, chosen.email}.firstName();
  std::vector<std::string> lines;
  // Anyone whose role is not member is treated as an owner already.
  lines.push_back(chosen.role == OrgRole::member
                      ? first + " becomes an owner: the card, the invoices, the people, every workspace."
                      : first + " already owns it, so only your seat changes.");
  lines.push_back(workspaceNames.empty()
                      ? "You become a member."
                      : "You become a member, and keep " + OrgText::list(workspaceNames) + ".");
  // Without a card the list ends at two lines, and cardOwner is not looked at.
  if (card) {
    auto pays = orgName + " keeps paying with " + *card;
    if (std::holds_alternative<CardOwner::You>(cardOwner.value))
      lines.push_back(pays + ", the card you added, until " + first + " replaces it. " + first +
                      " sees a reminder in Billing.");
    else if (auto* named = std::get_if<CardOwner::Named>(&cardOwner.value))
      lines.push_back(pays + ", the card " + named->name + " added, until " + first + " replaces it.");
    else
      lines.push_back(pays + " until " + first + " replaces it.");
  }
  return lines;
}

std::string TransferCopy::mailLine(const PersonRef& newOwner, const std::vector<PersonRef>& otherOwners) {
  std::vector<std::string> names{newOwner.firstName()};
  for (auto& o : otherOwners) names.push_back(o.displayName());
  // The new owner is always in the list, so it is never empty, and the singular verb fits only
  // when there are no other owners.
  return OrgText::list(names) + (names.size() == 1 ? " gets" : " get") +
         " an email. Only an owner can give ownership back.";
}

}  // namespace quarro::app
