// The deletion runs strictly one request after the other with the one token it started with. When it stops
// part of the way, its sentence names what is already gone, since nothing of that can be undone.
#include "account/AccountViewModel.hpp"

#include <set>

#include "account/AccountEndpoints.hpp"
#include "auth/JWT.hpp"
#include "models/TextTrim.hpp"
#include "orgs/OrgEndpoints.hpp"
#include "orgs/OrgText.hpp"
#include "workspaces/WorkspaceEndpoints.hpp"

namespace quarro::app {
namespace {

const std::string kTryAgain = "Couldn't delete the account. Try again.";

// What a deletion has done so far, for the sentence of a failure part of the way.
struct Progress {
  std::vector<std::string> left, deletedWorkspaces, failedWorkspaces, deletedOrgs, failedOrgs;

  // Failed attempts count as progress too: a run whose one workspace could not be deleted is not
  // empty, and its failure sentence will name that workspace.
  bool empty() const {
    return left.empty() && deletedWorkspaces.empty() && failedWorkspaces.empty() && deletedOrgs.empty() &&
           failedOrgs.empty();
  }

  // Empty groups are left out and the rest joined with semicolons. Leaving Acme and deleting the
  // workspace dev gives "Done so far: you left Acme; the workspace dev was deleted."
  std::string sentence() const {
    auto group = [](const char* one, const char* several, const std::vector<std::string>& names,
                    const char* verbOne, const char* verbSeveral) {
      return std::string(names.size() == 1 ? one : several) + OrgText::list(names) +
             (names.size() == 1 ? verbOne : verbSeveral);
    };
    std::vector<std::string> parts;
    if (!left.empty()) parts.push_back("you left " + OrgText::list(left));
    if (!deletedWorkspaces.empty())
      parts.push_back(
          group("the workspace ", "the workspaces ", deletedWorkspaces, " was deleted", " were deleted"));
    if (!deletedOrgs.empty())
      parts.push_back(
          group("the organization ", "the organizations ", deletedOrgs, " was deleted", " were deleted"));
    if (!failedWorkspaces.empty())
      parts.push_back(group("the workspace ", "the workspaces ", failedWorkspaces, " could not be deleted",
                            " could not be deleted"));
    if (!failedOrgs.empty())
      parts.push_back(group("the organization ", "the organizations ", failedOrgs, " could not be deleted",
                            " could not be deleted"));
    std::string out = "Done so far: ";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
    return out + ".";
  }
};

}  // namespace

// cognito_ is built from the services_ member because the parameter has already been moved from.
// This relies on services_ being declared before cognito_.
AccountViewModel::AccountViewModel(AccountServices services)
    : services_(std::move(services)), cognito_(services_.cognito()) {}

// An unset refusal may also mean that the check has not run or failed silently, so deleteAccount()
// works out the plan again for itself.
bool AccountViewModel::canDeleteAccount() const {
  return !*deleting && !*checkingDeletion && !*deletionRefusal;
}

auto AccountViewModel::saveName(std::string name, std::shared_ptr<AccountSession> auth) -> Async<> {
  auto trimmed = trimWhitespaceAndNewlines(name);
  if (trimmed.empty()) {
    nameStatus = Status{std::string("Enter a name."), true};
    co_return;
  }
  auto token = co_await auth->validAccessToken();
  if (!token) {
    nameStatus = Status{std::string("Sign in again."), true};
    co_return;
  }
  // Set only after the early returns above, so from here on each way out has to clear it.
  savingName = true;
  auto saved = co_await cognito_.updateName(*token, std::move(trimmed));
  // The claims are refreshed before "Saved." is shown, so savingName stays true through the
  // refresh as well. A failed save skips it.
  if (saved) co_await auth->refreshProfile();
  if (!saved) {
    nameStatus = Status{saved.error().userText("Couldn't save your name."), true};
    savingName = false;
    co_return;
  }
  nameStatus = Status{std::string("Saved."), false};
  savingName = false;
}

auto AccountViewModel::loadDeletionRefusal(std::shared_ptr<AccountSession> auth) -> Async<> {
  auto token = co_await auth->validAccessToken();
  if (!token) co_return;
  auto client = services_.clients.client(*token);
  auto list = co_await org_api::orgs(client);
  if (!list) co_return;
  // Reached only with a token and a list, so a failure leaves the earlier refusal standing. A
  // successful check with nothing blocking clears it.
  deletionRefusal = AccountDeletionPlan(list->orgs, JWT::subject(*token)).refusal();
}

auto AccountViewModel::checkDeletion(std::shared_ptr<AccountSession> auth)
    -> Async<std::optional<AccountDeletionPlan>> {
  auto token = co_await auth->validAccessToken();
  if (!token) {
    deleteError = std::string("Sign in again.");
    co_return std::nullopt;
  }
  checkingDeletion = true;
  deleteError = std::nullopt;
  auto client = services_.clients.client(*token);
  auto list = co_await org_api::orgs(client);
  if (!list) {
    deleteError = kTryAgain;
    checkingDeletion = false;
    co_return std::nullopt;
  }
  AccountDeletionPlan plan(list->orgs, JWT::subject(*token));
  // A refusal is published here and not in deleteError, which stays empty; the caller just gets no
  // plan.
  deletionRefusal = plan.refusal();
  checkingDeletion = false;
  if (plan.refusal()) co_return std::nullopt;
  co_return plan;
}

auto AccountViewModel::deleteAccount(std::shared_ptr<AccountSession> auth) -> Async<> {
  // Once something is deleted the run goes on to the end even when the screen is gone: stopping then would
  // leave the account half deleted with nobody told. So it is spawned without the model's lifetime, and
  // reads the guard itself before it touches the model.
  const platform::dispatch::LifetimeGuard alive = life_;
  // Copies live in the coroutine frame, so the requests below can go on after the model and its
  // members are gone.
  auto services = services_;
  auto cognito = cognito_;
  auto token = co_await auth->validAccessToken();
  if (!alive.alive()) co_return;
  if (!token) {
    deleteError = std::string("Sign in again.");
    co_return;
  }
  deleting = true;
  deleteError = std::nullopt;
  auto home = services.clients.client(*token);
  auto list = co_await org_api::orgs(home);
  // This is the last point where a vanished model ends the run; nothing has been left or deleted
  // yet.
  if (!alive.alive()) co_return;
  if (!list) {
    deleteError = kTryAgain;
    deleting = false;
    co_return;
  }
  // The plan is made from a fresh list, not from the one the user confirmed. If an organization
  // has become blocking since then, the run ends here with nothing changed.
  AccountDeletionPlan plan(list->orgs, JWT::subject(*token));
  if (auto refusal = plan.refusal()) {
    deletionRefusal = *refusal;
    deleteError = *refusal;
    deleting = false;
    co_return;
  }

  Progress done;
  // Only composes and publishes the sentence; each caller must still co_return. The guard is read
  // before the model is touched. If leaving A works and leaving B fails, the text is the try-again
  // sentence, then "Done so far: you left A.", then "Your account was not deleted."
  auto stop = [&](std::string sentence, std::string unfinished) {
    if (!done.empty()) sentence += " " + done.sentence();
    if (!unfinished.empty()) sentence += " " + unfinished;
    if (!alive.alive()) return;
    deleteError = std::move(sentence);
    deleting = false;
  };

  // The first organization that cannot be left ends the run, before any workspace is deleted. The
  // workspace and organization deletions further down differ: they record a failure and carry on.
  for (const auto& org : plan.leave) {
    auto left = co_await org_api::leaveOrg(home, org.id);
    if (!left) {
      stop(kTryAgain, done.empty() ? std::string() : std::string("Your account was not deleted."));
      co_return;
    }
    done.left.push_back(org.name);
  }

  std::set<std::string> doomedIds;
  for (const auto& org : plan.doomed) doomedIds.insert(org.id);
  auto workspaces = co_await workspace_api::workstations(home);
  if (workspaces) {
    for (const auto& ws : workspaces->workstations) {
      // A workspace without an organization counts under the default one, so it is deleted only if
      // that organization is doomed.
      auto orgId = ws.org ? ws.org->id : list->defaultOrgId;
      if (!doomedIds.contains(orgId)) continue;
      // Each workspace is deleted through a client for its own region, with the same token.
      auto regional = services.clients.client(*token, ws.region);
      auto deleted = co_await workspace_api::deleteWorkstation(regional, ws.id);
      (deleted ? done.deletedWorkspaces : done.failedWorkspaces).push_back(ws.name.value_or(ws.id));
    }
  }

  for (const auto& org : plan.doomed) {
    if (org.signup) continue;  // goes with the account
    auto deleted = co_await org_api::deleteOrg(home, org.id, org.name);
    (deleted ? done.deletedOrgs : done.failedOrgs).push_back(org.name);
  }

  // Failures recorded above do not prevent this request; they reach the user only if this step or
  // the next one stops the run.
  auto account = co_await account_api::deleteAccount(home);
  if (!account) {
    stop(kTryAgain, done.empty() ? std::string() : std::string("Your account was not deleted."));
    co_return;
  }
  // The sign-in goes after the account, so a failure in any earlier step leaves the user able to
  // sign in and try again.
  auto user = co_await cognito.deleteUser(*token);
  if (!user) {
    stop(user.error().userText("Couldn't delete the account."),
         std::string("Your Quarro account was deleted, but your sign-in was not."));
    co_return;
  }
  // Runs even when the model is gone, since the coroutine holds auth itself. The false marks a
  // sign-out the user did not ask for directly.
  auth->signOut(false);
  if (alive.alive()) deleting = false;
}

}  // namespace quarro::app
