// The billing of an organization or of one workspace for the Billing page: which requests a scope needs, on
// which region, how their answers and failures become one state, the spend-cap and payer-details saves and
// the web billing pages. Main thread only; replies for a scope the page has left are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/ui/DesktopOpener.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "billing/BillingCredit.hpp"
#include "billing/BillingOverview.hpp"
#include "billing/PayerDetails.hpp"
#include "billing/WebBilling.hpp"
#include "billing/WorkspaceBilling.hpp"
#include "models/LoadState.hpp"
#include "models/OrgRole.hpp"
#include "models/SpendCap.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

struct BillingWorkspace {
  std::string id;
  std::string name;
  std::optional<std::string> slug;
  std::optional<std::string> region;
  bool operator==(const BillingWorkspace&) const = default;
};

struct BillingOrgScope {
  std::string id;
  std::string name;
  OrgRole role = OrgRole::owner;
  bool operator==(const BillingOrgScope&) const = default;
};

// What the prepaid card's auto-recharge panel asks for.
struct AutoRechargeAction {
  enum class Kind { confirm, change, turnOn, changeCard, addCard };
  Kind kind = Kind::change;
  std::string paymentIntent;  // confirm
};

class BillingViewModel : public platform::ui::ObservableObject {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;

  // What a load shows: the organization's overview, one workspace's billing, or a member's view of it.
  struct Organization {
    BillingOverview overview;
  };
  struct Workspace {
    WorkspaceBilling billing;
  };
  struct Member {
    std::string payer;
    std::optional<WorkspaceBilling> billing;
  };
  using Shown = std::variant<Organization, Workspace, Member>;
  // How a load failed; billing that is not set up yet is shown as a note of its own.
  struct Error {
    std::string message;
  };
  struct SessionExpired {
    std::string message;
  };
  struct NotConfigured {};
  using Failure = std::variant<Error, SessionExpired, NotConfigured>;
  using ViewState = LoadState<Shown, Failure>;

  // Where the spend-cap sheet's save goes, fixed when the sheet opens.
  struct CapTarget {
    std::optional<std::string> workspaceId;  // a workspace budget; else the organization's cap
    std::optional<std::string> region;
    std::optional<std::string> orgId;
  };

  struct Services {
    OrchestratorClients clients;
    std::shared_ptr<platform::ui::DesktopOpener> opener = platform::ui::systemDesktopOpener();
    std::string webRoot = WebBilling::siteRoot();
    // The credit feature's reader of an organization's credit, filled by the shell; none reads no credit.
    BillingCredit::Reader readCredit;
  };

  static constexpr const char* sessionExpiredText = "Session expired \u2014 please sign in again.";
  static constexpr const char* loadFailedText = "Couldn't load billing.";

  BillingViewModel();
  explicit BillingViewModel(Services services);
  ~BillingViewModel() override;

  platform::ui::Published<ViewState> state{*this, ViewState::loading()};
  platform::ui::Published<bool> editingCap{*this, false};
  platform::ui::Published<bool> savingCap{*this, false};
  platform::ui::Published<std::optional<std::string>> capError{*this};
  platform::ui::Published<bool> editingDetails{*this, false};
  platform::ui::Published<bool> savingDetails{*this, false};
  platform::ui::Published<std::optional<std::string>> detailsTaxError{*this};
  platform::ui::Published<std::optional<std::string>> detailsError{*this};
  platform::ui::Published<std::optional<SpendCap>> ceiling{*this};
  platform::ui::Published<std::optional<BillingOrg>> orgBilling{*this};
  platform::ui::Published<std::optional<BillingCredit>> credit{*this};

  Async<void> load(std::shared_ptr<SignedInSession> auth, std::optional<BillingWorkspace> workspace,
                   std::optional<BillingOrgScope> org);
  // Clears the last message and opens the spend-cap sheet for what the page shows now.
  void editCap();
  // Saves the amount for what the sheet was opened for, then loads again.
  Async<void> saveSpendCap(std::int64_t cents, std::shared_ptr<SignedInSession> auth);
  Async<void> saveDetails(PayerDetails details, std::string payerId, std::shared_ptr<SignedInSession> auth);
  void openAutoRecharge(const AutoRechargeAction& action);
  // The card form unless the organization says the user is its own customer.
  void openCard();
  void openDetails();
  // The web billing page, with or without the card form; unlike openCard it reads no customer flag.
  void openWebBilling(bool cardForm);
  // Opens an invoice's or a history row's link: https only, anything else is dropped.
  bool openLink(const std::optional<std::string>& url);

  void setOpener(std::shared_ptr<platform::ui::DesktopOpener> opener);
  // Spawn this model's coroutines with it: a task does not run on once the model is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }
  const std::string& webRoot() const { return services_.webRoot; }
  // The organization id of web links: the scope's, else the overview's.
  std::optional<std::string> linkOrgId() const;

 private:
  OrchestratorClient client(const std::shared_ptr<SignedInSession>& auth,
                            std::optional<std::string> region = std::nullopt) const;
  Async<std::optional<BillingCredit>> readCredit(std::shared_ptr<SignedInSession> auth);
  Async<void> loadOrganization(std::shared_ptr<SignedInSession> auth,
                               std::optional<BillingWorkspace> workspace, std::optional<BillingOrgScope> org);
  bool current(const std::optional<BillingWorkspace>& workspace,
               const std::optional<BillingOrgScope>& org) const;
  void publishFailure(const ClientError& error);
  void publishMember(std::string payer, std::optional<WorkspaceBilling> billing);

  Services services_;
  std::shared_ptr<SignedInSession> auth_;
  std::optional<BillingWorkspace> workspace_;
  std::optional<BillingOrgScope> org_;
  CapTarget capTarget_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
