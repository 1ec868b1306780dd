// The Billing page: what it shows for each state of its model, and the two sheets.
#include "billing/BillingScreen.hpp"

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"

#include "billing/AccountCards.hpp"
#include "billing/BillingCardFrame.hpp"
#include "billing/BillingFormat.hpp"
#include "billing/BillingHistory.hpp"
#include "billing/InvoiceCards.hpp"
#include "billing/PayerCards.hpp"
#include "billing/PayerDetailsSheet.hpp"
#include "billing/SpendCapSheet.hpp"
#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;
using platform::dispatch::Async;
using State = BillingViewModel::ViewState;

namespace {

// Draws the billing page from one view model kept in the component's state. Each build reads the
// model and picks either a centred spinner or note, or a column of cards for an organization, a
// workspace or a member. Loading starts from a task keyed by the scope, from a refresh or from
// Retry. Edits set flags in the model that open the two sheets, and their saves are spawned with
// the model's lifetime.
const char* kLinesNote =
    "The workspace and each machine have a line of their own, for the hours they ran. Storage bills around "
    "the "
    "clock, whether anything is running or not.";
const char* kPrepaidNote =
    "The monthly invoice is paid from the credit, not your card. Top-ups are charged with tax when you make "
    "them.";

// Reshapes a workspace's billing into the organization's usage type, so that one usage card can
// draw both.
BillingUsage usageOf(const WorkspaceBilling& billing) {
  BillingUsage u;
  u.periodStart = billing.periodStart;
  u.periodEnd = billing.periodEnd;
  // A workspace's spending so far takes the place of the estimated total.
  u.estimatedTotal = billing.spentCents;
  for (const auto& line : billing.lines)
    u.lineItems.push_back({line.key, line.label, line.sublabel, line.cents});
  return u;
}

// Builds the key of the page's load task from the scope's fields, so another workspace,
// organization, name or role gives another key.
std::string scopeKey(const std::optional<BillingWorkspace>& w, const std::optional<BillingOrgScope>& o) {
  std::string key = "billing";
  // The separator keeps neighbouring parts apart: "ab", "c" and "a", "bc" would otherwise join to
  // the same key.
  auto add = [&key](const std::string& part) { key += "\x1f" + part; };
  if (w) {
    // The tag keeps a workspace from sharing a key with an organization of the same id and name.
    add("w");
    add(w->id);
    add(w->name);
    // A marker stands for a missing slug, so that it differs from an empty one.
    add(w->slug.value_or("\x1e"));
    add(w->region.value_or("\x1e"));
  }
  if (o) {
    add("o");
    add(o->id);
    add(o->name);
    add(std::string(rawValue(o->role)));
  }
  return key;
}

}  // namespace

std::string BillingScreen::orgName(const BillingViewModel& model, const std::optional<BillingOrgScope>& org) {
  // The organization the page was opened for comes before the loaded one, whose name is used only
  // when it isn't empty.
  if (org) return org->name;
  if (model.orgBilling.get() && !model.orgBilling.get()->name.empty()) return model.orgBilling.get()->name;
  return "Your organization";
}

std::string BillingScreen::subtitle(const BillingViewModel& model,
                                    const std::optional<BillingWorkspace>& workspace,
                                    const std::optional<BillingOrgScope>& org) {
  const auto& state = model.state.get();
  if (auto* w = state.valueAs<BillingViewModel::Workspace>()) {
    // Credit is tested first because it changes what the page is about; only without it does the
    // text speak of the monthly invoice.
    if (model.credit.get())
      return orgName(model, org) + "'s credit, and what " + w->billing.workspace + " ran this month.";
    if (org)
      return "What " + w->billing.workspace + " ran this month. It is a section of its own on " + org->name +
             "'s monthly invoice.";
    return "What " + w->billing.workspace +
           " ran this month. It is a section of its own on the monthly invoice.";
  }
  if (auto* m = state.valueAs<BillingViewModel::Member>()) {
    if (m->billing) return "What " + m->billing->workspace + " ran this month.";
    // A member without billing still gets the workspace's name from the scope. Without a workspace
    // either, the general line below is used.
    if (workspace) return "What " + workspace->name + " ran this month.";
  }
  return "Payment settings and invoices";
}

SpendCap BillingScreen::currentCap(const BillingViewModel& model) {
  const auto& state = model.state.get();
  if (auto* w = state.valueAs<BillingViewModel::Workspace>()) {
    // The ceiling comes before the workspace's own budget, in step with the card the page shows,
    // so the sheet edits the figure the user has just seen.
    if (model.ceiling.get()) return *model.ceiling.get();
    const auto& b = w->billing.budget;
    // Only whether the budget was reached is carried over, not when.
    return SpendCap{b.capCents, b.spentCents, b.reachedAt.has_value(), 0, false};
  }
  if (auto* l = state.valueAs<BillingViewModel::Organization>())
    if (l->overview.spendCap) return *l->overview.spendCap;
  // Reached when no cap is known; the sheet then starts from a default one.
  return SpendCap{};
}

View BillingScreen::body() const {
  // The screen is captured by value, since the component's function and the handlers made in it
  // can run after this call has returned.
  return Component(
      [s = *this](BuildContext& ctx) {
        auto holder = ctx.state(std::shared_ptr<BillingViewModel>());
        // The model is made on the first build only, and later builds find it in the state. Making
        // it in the initial value above would construct a new one on each build.
        if (!holder.get()) holder.set(std::make_shared<BillingViewModel>(s.services));
        auto model = holder.get();
        auto prepaidViews = s.prepaid;
        // Set on each build, before a link can be pressed, so the model opens links with the
        // current environment's opener.
        model->setOpener(ctx.environment().opener);
        auto& p = palette(ctx.environment());
        auto executor = s.main->executor();
        // Shared by Retry and refresh. It holds the model and the screen by value, and passes the
        // model's lifetime along with the work.
        auto spawnLoad = [executor, model, s] {
          platform::dispatch::spawn(executor, model->lifetime(), model->load(s.auth, s.workspace, s.org));
        };
        auto editCap = [model] { model->editCap(); };
        auto openRow = [model](const HistoryRow& row) { (void)model->openLink(row.url); };
        // Makes the same choice as the history rows: the PDF first, then the hosted page.
        auto openInvoice = [model](const std::optional<std::string>& pdf,
                                   const std::optional<std::string>& hosted) {
          (void)model->openLink(pdf ? pdf : hosted);
        };
        auto onAutoRecharge = [model](const AutoRechargeAction& a) { model->openAutoRecharge(a); };
        auto webBilling = [model] { model->openWebBilling(false); };
        std::string orgDisplay = orgName(*model, s.org);
        const auto& credit = model->credit.get();

        std::optional<View> reminder;
        // The organization may not be loaded, so it is tested before its fields are read. The
        // reminder goes on the organization and workspace columns; a member doesn't see it.
        if (auto& ob = model->orgBilling.get(); ob && ob->cardAddedBy)
          reminder =
              View(CardReminderNotice{ob->name + " pays with a card " + ob->cardAddedBy->displayName() +
                                          " added. Replace it with yours, unless " +
                                          ob->cardAddedBy->firstName() + " means to keep paying.",
                                      [model] { model->openWebBilling(true); }});
        // Captures by reference, which holds only because it is called during this build and isn't
        // kept by a view. The cards come from functions given to the screen, and one that isn't
        // set adds no card.
        auto prepaidCards = [&](std::vector<View>& cards, const std::string& label) {
          if (!credit) return;
          if (prepaidViews.creditCard)
            cards.push_back(prepaidViews.creditCard(*credit, orgDisplay, label, webBilling, onAutoRecharge));
          if (prepaidViews.tierCard) cards.push_back(prepaidViews.tierCard(*credit));
        };
        // Reads the credit without a test, so callers must have checked that there is one.
        auto history = [&](std::vector<View>& cards, std::vector<HistoryRow> invoiceRows,
                           const std::string& label) {
          // Top-ups go in before invoices, and the sort is stable, so a top-up comes first when
          // both have the same time.
          auto rows = BillingHistory::topUps(credit->topUps, label);
          rows.insert(rows.end(), invoiceRows.begin(), invoiceRows.end());
          if (prepaidViews.historyCard)
            cards.push_back(prepaidViews.historyCard(BillingHistory::newestFirst(rows), openRow));
          cards.push_back(billingFootnote(kPrepaidNote));
        };

        const auto& state = model->state.get();
        // Stays an empty view if none of the cases below fits.
        View content;
        bool centred = false;
        if (state.isNotLoaded() || state.isLoading()) {
          content = ProgressView().tint(p.primary);
          centred = true;
        } else if (auto* e = state.errorAs<BillingViewModel::Error>()) {
          // Retry runs the same load as a refresh, while an expired session below offers signing
          // in instead, through the screen's signOut.
          content = BillingNote{e->message, "Retry", spawnLoad};
          centred = true;
        } else if (auto* x = state.errorAs<BillingViewModel::SessionExpired>()) {
          content = BillingNote{x->message, "Sign in", s.signOut};
          centred = true;
        } else if (state.errorAs<BillingViewModel::NotConfigured>()) {
          content = BillingNote{"Billing isn't set up yet.", std::nullopt, {}};
          centred = true;
        } else if (auto* l = state.valueAs<BillingViewModel::Organization>()) {
          const auto& o = l->overview;
          std::optional<std::string> brand, last4;
          // Without a payment method both stay empty and the label reads "your card".
          if (o.paymentMethod) {
            brand = o.paymentMethod->brand;
            last4 = o.paymentMethod->last4;
          }
          auto label = BillingFormat::cardLabel(brand, last4);
          std::vector<View> cards;
          if (reminder) cards.push_back(*reminder);
          auto invoiceOpen = [openInvoice](const Invoice& i) { openInvoice(i.pdfUrl, i.hostedInvoiceUrl); };
          // With credit, the prepaid cards lead and top-ups share one history with the invoices.
          // Without it, the payment method leads and invoices have a card of their own.
          if (credit) {
            prepaidCards(cards, label);
            // With credit the cap card is shown even when no cap is set, and left out only for a
            // fixed one. Without credit it needs a cap to be there.
            if (!(o.spendCap && o.spendCap->fixed)) cards.push_back(SpendCapCard{o.spendCap, editCap});
            cards.push_back(UsageCard{o.usage, true});
            cards.push_back(PaymentMethodCard{o.paymentMethod, webBilling});
            history(cards, BillingHistory::accountInvoices(o.invoices), label);
          } else {
            cards.push_back(PaymentMethodCard{o.paymentMethod, webBilling});
            if (o.creditBalanceCents >= 1) cards.push_back(CreditBalanceCard{o.creditBalanceCents});
            if (o.spendCap) cards.push_back(SpendCapCard{o.spendCap, editCap});
            cards.push_back(UsageCard{o.usage, true});
            cards.push_back(InvoicesCard{o.invoices, invoiceOpen});
          }
          content = VStack(24, HAlign::leading, cards);
        } else if (auto* w = state.valueAs<BillingViewModel::Workspace>()) {
          const auto& b = w->billing;
          std::optional<std::string> brand, last4;
          // Both the payer and the payer's card may be missing, so each is tested before the card
          // is read.
          if (b.payer && b.payer->card) {
            brand = b.payer->card->brand;
            last4 = b.payer->card->last4;
          }
          auto label = BillingFormat::cardLabel(brand, last4);
          std::vector<View> cards;
          if (reminder) cards.push_back(*reminder);
          prepaidCards(cards, label);
          // A ceiling replaces the budget card. currentCap makes the same choice and must change
          // together with this one.
          if (model->ceiling.get())
            cards.push_back(SpendCapCard{model->ceiling.get(), editCap});
          else
            cards.push_back(WorkspaceBudgetCard{b.workspace, b.budget, editCap});
          cards.push_back(UsageCard{usageOf(b), false});
          if (b.payer)
            cards.push_back(BilledToCard{*b.payer, b.workspaceId, [model] { model->openCard(); },
                                         [model] { model->openDetails(); }, credit.has_value()});
          // The history ends with its own footnote about credit, so the note on machine lines is
          // added only in the other case.
          if (credit) {
            history(cards, BillingHistory::workspaceInvoices(b.invoices, b.workspace), label);
          } else {
            cards.push_back(WorkspaceInvoicesCard{
                b.workspace, b.invoices,
                [openInvoice](const WorkspaceInvoice& i) { openInvoice(i.pdfUrl, i.hostedInvoiceUrl); }});
            cards.push_back(billingFootnote(kLinesNote));
          }
          content = VStack(24, HAlign::leading, cards);
        } else if (auto* m = state.valueAs<BillingViewModel::Member>()) {
          std::vector<View> cards{PaidByCard{m->payer}};
          if (m->billing) {
            // The empty handler gives a member no way to open the cap sheet from here. Invoices
            // are left out of this column too.
            cards.push_back(WorkspaceBudgetCard{m->billing->workspace, m->billing->budget, {}});
            cards.push_back(UsageCard{usageOf(*m->billing), false});
            cards.push_back(billingFootnote(kLinesNote));
          }
          content = VStack(24, HAlign::leading, cards);
        }
        // Spinner and notes fill the space to sit in its middle; card columns keep their own size.
        if (centred) content = content.fill(Alignment::center());

        // Captures by value, as the reader may call this with a size after the build's locals are
        // gone.
        auto page = GeometryReader([=](Size size) {
          // A centred note gets the page height less 200, but not below zero: 700 gives 500, and
          // 150 gives 0.
          auto column =
              VStack(24, HAlign::leading, PageHeader{"Billing", subtitle(*model, s.workspace, s.org)},
                     centred ? content.minHeight(std::max(0.0, size.height - 200)) : content)
                  .maxWidth(1040, Alignment::leading())
                  .fillWidth(Alignment::top())
                  .padding(EdgeInsets{32, 32, 40, 32})
                  .minHeight(size.height, Alignment::top());
          return ScrollView(column).scrollIndicators(true).background(p.base100);
        });

        // Reads the model when it is called, so the sheet gets the saving flag and error of that
        // moment.
        auto capSheet = [model, s] {
          const auto& st = model->state.get();
          auto* w = st.valueAs<BillingViewModel::Workspace>();
          // Names the workspace when the page shows one; otherwise the cap is edited as a general
          // setting.
          auto reason = w ? SpendCapReason::workspace(w->billing.workspace) : SpendCapReason::settings();
          return View(SpendCapSheet{currentCap(*model),
                                    reason,
                                    model->savingCap.get(),
                                    model->capError.get(),
                                    [model] { model->editingCap = false; },
                                    [model, s](std::int64_t cents) {
                                      auto executor = s.main->executor();
                                      platform::dispatch::spawn(executor, model->lifetime(),
                                                                model->saveSpendCap(cents, s.auth));
                                    },
                                    {}});
        };
        auto detailsSheet = [model, s] {
          auto* w = model->state.get().valueAs<BillingViewModel::Workspace>();
          // The state may have changed since the sheet was asked for, for example by a reload, so
          // an empty view is given when there is no payer.
          if (!w || !w->billing.payer) return View();
          // A copy, and the id goes into the save handler by value, so a save goes to the payer
          // this sheet was built for even if the model's state is replaced.
          auto payer = *w->billing.payer;
          return View(PayerDetailsSheet{
              payer, model->savingDetails.get(), model->detailsError.get(), model->detailsTaxError.get(),
              [model] { model->editingDetails = false; },
              [model, s, id = payer.id](const PayerDetails& d) {
                auto executor = s.main->executor();
                platform::dispatch::spawn(executor, model->lifetime(), model->saveDetails(d, id, s.auth));
              }});
        };
        // The task awaits the load itself, whereas refresh spawns it. Both sheets are bound to
        // flags in the model, so clearing a flag closes its sheet.
        return page
            .task(
                scopeKey(s.workspace, s.org),
                [model, s]() -> Async<void> { co_await model->load(s.auth, s.workspace, s.org); },
                TaskPriority::userInitiated)
            .refreshable(spawnLoad)
            .sheet(model->editingCap.binding(), capSheet)
            .sheet(model->editingDetails.binding(), detailsSheet);
      },
      "BillingScreen");
}

}  // namespace quarro::app
