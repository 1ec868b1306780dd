// The billing model: the workspace path, the organization path, the saves and the web pages.
#include "billing/BillingViewModel.hpp"

#include <boost/url/parse.hpp>

#include "billing/BillingEndpoints.hpp"
#include "billing/PayerDetailsRefusal.hpp"
#include "billing/WebBilling.hpp"
#include "orchestrator/RegionRegistry.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;
using State = BillingViewModel::ViewState;

// Turns a page scope, a workspace and/or an organization, into requests and publishes the answers
// as one view state. A load stores the scope first, and after each await checks that it is still
// the stored one before it publishes anything. A workspace without billing of its own falls
// through to the organization path, and members get a reduced view. Saves report failures through
// their own error fields, and after success they run the load again for the scope stored at that
// moment. Web pages go through one link check before the opener is called.
bool unauthorizedOf(const ClientError& e) {
  return e.orchestrator<OrchestratorError::Unauthorized>() != nullptr;
}

// Treats an empty string like a missing one, so readCredit can move on to its next source of an
// id.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

}  // namespace

BillingViewModel::BillingViewModel() : BillingViewModel(Services{}) {}

BillingViewModel::BillingViewModel(Services services) : services_(std::move(services)) {}

BillingViewModel::~BillingViewModel() = default;

// A null opener is ignored and the present one stays, because openLink calls through the pointer
// without a check.
void BillingViewModel::setOpener(std::shared_ptr<platform::ui::DesktopOpener> opener) {
  if (opener) services_.opener = std::move(opener);
}

// Only "eu-central-1" is passed on as a region; another value, or none, asks for a client without
// one. The view points into the region parameter, so it is valid only until this call returns.
OrchestratorClient BillingViewModel::client(const std::shared_ptr<SignedInSession>& auth,
                                            std::optional<std::string> region) const {
  std::optional<std::string_view> view;
  if (region && *region == "eu-central-1") view = *region;
  return services_.clients.client(auth, view);
}

bool BillingViewModel::current(const std::optional<BillingWorkspace>& workspace,
                               const std::optional<BillingOrgScope>& org) const {
  return workspace_ == workspace && org_ == org;
}

// Only an unauthorized reply becomes SessionExpired; other failures share one general text, and
// the cause is not shown.
void BillingViewModel::publishFailure(const ClientError& error) {
  if (unauthorizedOf(error))
    state = State::failed(SessionExpired{sessionExpiredText});
  else
    state = State::failed(Error{loadFailedText});
}

// With no workspace, a member gets the reduced view without a request and others go to
// loadOrganization. With one, the workspace's billing is read first, and its answer decides
// between the member view, the organization path and the full workspace view. The scope arguments
// are taken by value, since the saves pass in the very members this assigns.
Async<void> BillingViewModel::load(std::shared_ptr<SignedInSession> auth,
                                   std::optional<BillingWorkspace> workspace,
                                   std::optional<BillingOrgScope> org) {
  auth_ = auth;
  bool changed = workspace != workspace_ || org != org_;
  workspace_ = workspace;
  org_ = org;
  // Another scope's credit must not stay on the page while the new requests run.
  if (changed) credit = std::nullopt;
  {
    // Decides whether old content gives way to the loading state. Reloading the same workspace, as
    // after a save, keeps its cards in place; switching from one workspace to another shows
    // loading. A failed state goes back to loading even for an unchanged scope.
    const auto& v = state.get();
    bool toLoading = false;
    if (v.valueAs<Workspace>() || v.valueAs<Member>())
      toLoading = changed;
    else if (v.valueAs<Organization>())
      toLoading = changed && org.has_value();
    else
      toLoading = !v.isLoading();
    if (toLoading) state = State::loading();
  }
  bool member = org && org->role == OrgRole::member;

  if (!workspace) {
    if (member) {
      publishMember(org->name, std::nullopt);
      co_return;
    }
    co_await loadOrganization(auth, workspace, org);
    co_return;
  }

  auto reply = co_await billing_api::workspaceBilling(client(auth, workspace->region), workspace->id);
  // A reply for a scope the page has left is dropped, whatever it says.
  if (!current(workspace, org)) co_return;
  if (!reply) {
    publishFailure(reply.error());
    co_return;
  }
  if (!*reply) {  // no billing per workspace
    if (member) {
      publishMember(org->name, std::nullopt);
      co_return;
    }
    co_await loadOrganization(auth, workspace, org);
    co_return;
  }
  WorkspaceBilling billing = std::move(**reply);
  // The role in the workspace's billing counts here, even when the organization scope names
  // another one. The payer's label is preferred, then the organization's name, then an empty text.
  if (billing.role == OrgRole::member) {
    std::string payer = billing.payer ? billing.payer->label : org ? org->name : "";
    publishMember(std::move(payer), std::move(billing));
    co_return;
  }
  std::optional<std::string> orgId;
  if (org) orgId = org->id;
  // This overview only adds to the workspace's figures. If it fails, the ceiling and the
  // organization are emptied and the page still loads.
  auto overview = co_await billing_api::billingOverview(client(auth), orgId);
  if (!current(workspace, org)) co_return;
  if (overview && overview->spendCap && overview->spendCap->fixed)
    ceiling = overview->spendCap;
  else
    ceiling = std::nullopt;
  // Has to be set before readCredit, which takes the organization's id from it when the scope has
  // none.
  orgBilling = overview ? overview->org : std::nullopt;
  auto found = co_await readCredit(auth);
  if (!current(workspace, org)) co_return;
  credit = std::move(found);
  state = State::loaded(Workspace{std::move(billing)});
}

// A member sees who pays and the workspace's own figures; nothing of the organization's billing.
void BillingViewModel::publishMember(std::string payer, std::optional<WorkspaceBilling> billing) {
  // Clears what an earlier load in another role may have left, before the member state is
  // published.
  ceiling = std::nullopt;
  orgBilling = std::nullopt;
  credit = std::nullopt;
  state = State::loaded(Member{std::move(payer), std::move(billing)});
}

Async<void> BillingViewModel::loadOrganization(std::shared_ptr<SignedInSession> auth,
                                               std::optional<BillingWorkspace> workspace,
                                               std::optional<BillingOrgScope> org) {
  ceiling = std::nullopt;
  std::optional<std::string> orgId;
  if (org) orgId = org->id;
  auto overview = co_await billing_api::billingOverview(client(auth), orgId);
  if (!current(workspace, org)) co_return;
  if (!overview) {
    publishFailure(overview.error());
    co_return;
  }
  // Published before the configured check, so web links can still find an organization id when
  // billing is not set up.
  orgBilling = overview->org;
  if (!overview->configured) {
    credit = std::nullopt;
    state = State::failed(NotConfigured{});
    co_return;
  }
  auto found = co_await readCredit(auth);
  if (!current(workspace, org)) co_return;
  credit = std::move(found);
  state = State::loaded(Organization{std::move(*overview)});
}

// Looks for an id in the scope first, then in orgBilling, skipping empty ones. A member, a missing
// id or a missing reader gives no credit and sends no request.
Async<std::optional<BillingCredit>> BillingViewModel::readCredit(std::shared_ptr<SignedInSession> auth) {
  if (org_ && org_->role == OrgRole::member) co_return std::nullopt;
  std::optional<std::string> orgId = org_ ? nonEmpty(org_->id) : std::nullopt;
  if (!orgId && orgBilling.get()) orgId = nonEmpty(orgBilling.get()->id);
  if (!orgId || !services_.readCredit) co_return std::nullopt;
  // The copy lives in the coroutine's frame, so the callable outlasts the await even if the
  // service is replaced.
  auto reader = services_.readCredit;
  co_return co_await reader(client(auth), *orgId);
}

void BillingViewModel::editCap() {
  capError = std::nullopt;
  // Starts from an empty target, so a workspace id from an earlier opening cannot redirect an
  // organization's save.
  capTarget_ = CapTarget{};
  if (auto* w = state.get().valueAs<Workspace>()) {
    capTarget_.workspaceId = w->billing.workspaceId;
    if (workspace_) capTarget_.region = workspace_->region;
  } else if (org_) {
    capTarget_.orgId = org_->id;
  }
  editingCap = true;
}

Async<void> BillingViewModel::saveSpendCap(std::int64_t cents, std::shared_ptr<SignedInSession> auth) {
  savingCap = true;
  capError = std::nullopt;
  // Copied before the await, so opening the sheet for something else meanwhile does not change
  // where this save goes.
  auto target = capTarget_;
  // A workspace budget is only ever saved as that workspace's budget, never as the account's cap.
  auto done = target.workspaceId ? co_await billing_api::setWorkspaceBudget(client(auth, target.region),
                                                                            *target.workspaceId, cents)
                                 : co_await billing_api::setSpendCap(client(auth), cents, target.orgId);
  savingCap = false;
  // On failure the sheet stays open with the message, and nothing is reloaded.
  if (!done) {
    capError = unauthorizedOf(done.error()) ? std::string(sessionExpiredText)
                                            : std::string("Couldn't change the cap. Try again.");
    co_return;
  }
  editingCap = false;
  // Loads the scope the page has now, which may differ from the one just saved if the user moved
  // on.
  co_await load(auth, workspace_, org_);
}

Async<void> BillingViewModel::saveDetails(PayerDetails details, std::string payerId,
                                          std::shared_ptr<SignedInSession> auth) {
  savingDetails = true;
  detailsError = std::nullopt;
  detailsTaxError = std::nullopt;
  auto done = co_await billing_api::setPayerDetails(client(auth), payerId, details);
  savingDetails = false;
  if (done) {
    editingDetails = false;
    co_await load(auth, workspace_, org_);
    co_return;
  }
  const auto& e = done.error();
  const std::string retry = "Couldn't save the details. Try again.";
  // A refusal is sorted by its code: "tax_id_country" goes to the tax field's own message, and
  // "invalid_details" shows the server's text. With an empty text, or another code, the general
  // retry line is used.
  if (auto* refusal = e.refusal<PayerDetailsRefusal>()) {
    if (refusal->code == "tax_id_country")
      detailsTaxError = std::string("Pick the country the tax ID belongs to");
    else if (refusal->code == "invalid_details" && !refusal->message.empty())
      detailsError = refusal->message;
    else
      detailsError = retry;
  } else if (auto* rejected = e.orchestrator<OrchestratorError::Rejected>()) {
    detailsError = rejected->message;
  } else if (unauthorizedOf(e)) {
    detailsError = std::string(sessionExpiredText);
  } else {
    detailsError = retry;
  }
}

std::optional<std::string> BillingViewModel::linkOrgId() const {
  if (org_) return org_->id;
  if (orgBilling.get()) return orgBilling.get()->id;
  return std::nullopt;
}

bool BillingViewModel::openLink(const std::optional<std::string>& url) {
  if (!url || url->rfind("https://", 0) != 0) return false;
  auto parsed = boost::urls::parse_absolute_uri(*url);
  if (!parsed || parsed->host().empty()) return false;
  return services_.opener->openURL(*url);
}

void BillingViewModel::openWebBilling(bool cardForm) {
  (void)openLink(WebBilling::url(linkOrgId(), cardForm, services_.webRoot));
}

void BillingViewModel::openAutoRecharge(const AutoRechargeAction& action) {
  using K = AutoRechargeAction::Kind;
  // Changing or turning on recharge opens the page without the card form, and the two card actions
  // open it with the form. Only confirm uses the payment intent.
  switch (action.kind) {
    case K::change:
    case K::turnOn:
      openWebBilling(false);
      break;
    case K::changeCard:
    case K::addCard:
      openWebBilling(true);
      break;
    case K::confirm:
      (void)openLink(WebBilling::confirm(linkOrgId(), action.paymentIntent, services_.webRoot));
      break;
  }
}

void BillingViewModel::openCard() {
  // With no organization loaded this is false, so the card form opens.
  bool yourCustomer = orgBilling.get() && orgBilling.get()->yourCustomer;
  openWebBilling(!yourCustomer);
}

void BillingViewModel::openDetails() {
  detailsError = std::nullopt;
  detailsTaxError = std::nullopt;
  editingDetails = true;
}

}  // namespace quarro::app
