// The referrals page with a link, referral credit and people in every state, and its copy confirmation.
#include <memory>

#include "quarro/testing/FakeReferrals.hpp"

#include "AppShotFeatures.hpp"
#include "account/AccountSession.hpp"
#include "referrals/ReferralsScreen.hpp"

namespace quarro::testing::appshots {
namespace {

using platform::dispatch::Async;

// The answers are fixed for the whole rendering: the token and e-mail given at construction come
// back on each call, while the profile refresh and the sign-out do nothing. So nothing the page
// does can change the account under the picture.
class ShotSession : public app::AccountSession {
 public:
  ShotSession(std::string token, std::string email) : token_(std::move(token)), email_(std::move(email)) {}
  Async<std::optional<std::string>> validAccessToken() override { co_return token_; }
  std::string email() const override { return email_; }
  Async<void> refreshProfile() override { co_return; }
  void signOut(bool) override {}

 private:
  std::string token_, email_;
};

// Members are destroyed in reverse order, so the services, whose URL session is made from `*http`,
// go before the HTTP client.
struct ReferralsPage {
  std::unique_ptr<platform::net::HttpClient> http;
  std::shared_ptr<ShotSession> session;
  app::AccountServices services;
};

// Runs once per opening; the function it returns may run many times, and each run builds the view
// from the same session and services held in `m`.
std::function<ui::View()> referralsPage(ShotContext& c) {
  auto m = std::make_shared<ReferralsPage>();
  m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
  m->session = std::make_shared<ShotSession>(c.account().token, c.account().email);
  m->services.clients.session = app::urlSession(*m->http);
  auto base = c.fakes.orchestrator.baseUrl();
  // The address is copied into the function and its argument is ignored, so each caller is sent to
  // the fake orchestrator.
  m->services.clients.baseUrl = [base](std::optional<std::string_view>) { return base; };
  // `m` is owned by the returned function, but the executor is held by a bare pointer: the
  // context's executor must outlive the view function.
  auto* main = &c.main;
  return [m, main] { return ui::View(app::ReferralsScreen{m->session, m->services, *main}); };
}

}  // namespace

void addReferralsShots(ShotRegistry& shots, ShotFakes& fakes) {
  auto& referrals = fakes.add<FakeReferrals>(fakes.orchestrator);
  // The figures agree with each other: the earned amounts of r1 and r2, 255 + 4070, make the
  // balance of 4325. r4 and r5 leave out fields the other rows carry, so the page is also drawn
  // from partial rows.
  referrals.setOverview(R"({
    "code": "ADA-7Q2", "link": "https://quarro.example/r/ADA-7Q2", "credit_balance_cents": 4325,
    "pending_cents": 250, "terms": {"qualified_this_year": 2},
    "referrals": [
      {"id": "r1", "masked_email": "g•••@navy.example", "state": "tranche_1", "cleared_cents": 2550,
       "earned_cents": 255, "window_ends_at": 1699920000},
      {"id": "r2", "masked_email": "c•••@engines.example", "state": "settled", "cleared_cents": 40700,
       "earned_cents": 4070},
      {"id": "r3", "masked_email": "m•••@somerville.example", "state": "qualified", "cleared_cents": 5000,
       "earned_cents": 0, "qualified_at": 1699920000, "credit_at": 1709251200},
      {"id": "r4", "masked_email": "k•••@langley.example", "state": "pending", "cleared_cents": 1200},
      {"id": "r5", "masked_email": "d•••@kew.example", "state": "expired", "created_at": 1672531200}
    ]})");
  shots.add({.name = "referrals",
             .summary = "the referrals page: link, referral credit and five referred people",
             .open = referralsPage,
             .height = ShotPage::Height::content});
  // The click finds the button by its visible text, so a changed wording on the page has to be
  // changed here too.
  shots.add({.name = "referrals-copied",
             .summary = "the referrals page just after Copy link",
             .open = referralsPage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->click(ui::Query::text("Copy link")); }});
  // The page's one load gets a scripted answer in place of the overview above.
  auto answered = [](int status, std::string body) {
    // The answer is scripted when the shot is opened, not when it is registered. The fake is
    // shared, so an answer queued at registration could be used up by whichever referrals shot
    // loads first.
    return [status, body](ShotContext& c) {
      // This must come before the page is made, so the answer is waiting when its load arrives.
      // The count of 1 limits it to a single request.
      c.fakes.find<FakeReferrals>()->refuse(status, body, 1);
      return referralsPage(c);
    };
  };
  // `refuse` also carries a success here: status 200 with a body that has a link and a balance but
  // no `referrals` list.
  shots.add({.name = "referrals-empty",
             .summary = "the referrals page before anyone used the link",
             .open = answered(
                 200, R"({"link": "https://quarro.example/r/ADA-7Q2", "credit_balance_cents": 500})")});
  shots.add({.name = "referrals-error",
             .summary = "the referrals page when the overview could not be read, offering Retry",
             .open = answered(500, R"({"error": "internal"})")});
  // Differs from the error shot in status and body only, 501 in place of 500, and that is what the
  // page has to tell the two cases apart by.
  shots.add({.name = "referrals-not-configured",
             .summary = "the referrals page of a service without referrals",
             .open = answered(501, R"({"error": "not implemented"})")});
}

}  // namespace quarro::testing::appshots
