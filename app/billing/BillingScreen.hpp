// The Billing page: a header and the cards of an organization's or a workspace's billing (or a note), with
// the spend-cap and payer-details sheets. It owns one billing model for as long as it is shown and loads it
// whenever the scope changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

#include "billing/BillingViewModel.hpp"
#include "billing/HistoryRow.hpp"
#include "models/ServiceRef.hpp"
#include "models/SpendCap.hpp"

namespace quarro::app {

// The prepaid-credit cards the credit feature draws; the page places them where credit is shown.
struct PrepaidCards {
  std::function<platform::ui::View(const BillingCredit& credit, const std::string& orgName,
                                   const std::string& cardLabel, std::function<void()> onOpenWeb,
                                   std::function<void(const AutoRechargeAction&)> onAutoRecharge)>
      creditCard;
  std::function<platform::ui::View(const BillingCredit& credit)> tierCard;
  std::function<platform::ui::View(std::vector<HistoryRow> rows,
                                   std::function<void(const HistoryRow&)> onOpen)>
      historyCard;
};

struct BillingScreen {
  std::shared_ptr<SignedInSession> auth;
  std::optional<BillingWorkspace> workspace;
  std::optional<BillingOrgScope> org;
  std::function<void()>
      signOut;  // the "Sign in" button of an expired session; signs out without a user event
  BillingViewModel::Services services;  // what the model is made with
  PrepaidCards prepaid;                 // the credit feature's cards; none shows no prepaid cards
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  static std::string subtitle(const BillingViewModel& model, const std::optional<BillingWorkspace>& workspace,
                              const std::optional<BillingOrgScope>& org);
  static std::string orgName(const BillingViewModel& model, const std::optional<BillingOrgScope>& org);
  // The cap the spend-cap sheet starts from.
  static SpendCap currentCap(const BillingViewModel& model);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
