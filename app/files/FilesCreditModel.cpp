/*
 * Publishes the organization before its credit is read, so the page knows whom the workspace
 * belongs to even when the read fails.
 */
#include "files/FilesCreditModel.hpp"
#include "credit/CreditEndpoints.hpp"

namespace quarro::app {

platform::dispatch::Async<void> FilesCreditModel::loadCredit(std::string workspaceId, WorkspaceOrgRef org,
                                                             std::shared_ptr<SignedInSession> auth) {
  if (org.role != OrgRole::owner || org.id.empty() || !auth) co_return;
  auto orgs = *creditOrg;
  orgs[workspaceId] = org;
  creditOrg = std::move(orgs);
  auto client = clients_.client(auth);
  auto read = co_await credit_api::prepaidCredit(client, org.id);
  if (!read || !*read) co_return;
  // The workspace may have been given another organization during the read; an answer for the
  // earlier one is dropped.
  auto asked = creditOrg->find(workspaceId);
  if (asked == creditOrg->end() || asked->second.id != org.id) co_return;
  auto credits = *credit;
  credits[workspaceId] = std::move(**read);
  credit = std::move(credits);
}

}  // namespace quarro::app
