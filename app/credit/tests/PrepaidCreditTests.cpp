// The credit JSON read into a record, and its fetch against the fake orchestrator.
#include <gtest/gtest.h>

#include "quarro/testing/FakeCredit.hpp"

#include "credit/CreditEndpoints.hpp"
#include "credit/PrepaidCredit.hpp"
#include "orchestrator/tests/OrchestratorTestSupport.hpp"

namespace quarro::app {
namespace {

using platform::foundation::Iso8601;
using Tier = PrepaidCredit::Tier;
using Reason = PrepaidCredit::RechargeStop::Reason;

// The text must parse, since the result is dereferenced without a check.
PrepaidCredit::Date at(const char* text) {
  return *Iso8601::parseAny(text);
}

// Wraps extra members in the smallest body that decodes. The argument is bare JSON members without
// outer braces, and the comma is added only when there are some, because JSON allows no trailing
// comma.
std::string withMinimum(const std::string& rest) {
  return R"({"available_cents":0,"tier":{})" + (rest.empty() ? "" : "," + rest) + "}";
}

TEST(PrepaidCredit, BodiesThatAreNoCreditRecordGiveNothing) {
  // A whole-number balance and a tier object are required. Beyond those, a value of the wrong type
  // rejects the entire record, even deep inside a list, instead of falling back to a default. The
  // row with the reason "expired" shows that types count even in a stop that would otherwise be
  // dropped for its unknown reason.
  const char* bodies[] = {
      "",
      "not json",
      "[]",
      "{}",
      R"({"available_cents":100})",
      R"({"tier":{}})",
      R"({"available_cents":null,"tier":{}})",
      R"({"available_cents":100,"tier":null})",
      R"({"available_cents":"100","tier":{}})",
      R"({"available_cents":1.5,"tier":{}})",
      R"({"available_cents":0,"tier":[]})",
      R"({"available_cents":0,"tier":{"level":"1"}})",
      R"({"available_cents":0,"tier":{},"ladder":[{"level":1},"x"]})",
      R"({"available_cents":0,"tier":{},"ladder":{}})",
      R"({"available_cents":0,"tier":{},"next":5})",
      R"({"available_cents":0,"tier":{},"first_paid_at":17})",
      R"({"available_cents":0,"tier":{},"auto_recharge":{"threshold_cents":"5","amount_cents":100}})",
      R"({"available_cents":0,"tier":{},"top_ups":[{"id":7}]})",
      R"({"available_cents":0,"tier":{},"top_ups":[{"credit_cents":"1"}]})",
      R"({"available_cents":0,"tier":{},"recharge_stopped":{"reason":"expired","credit_cents":"9"}})",
      R"({"available_cents":0,"tier":{},"recharge_stopped":{"reason":1}})",
  };
  for (const char* body : bodies) EXPECT_EQ(PrepaidCredit::decode(body), std::nullopt) << body;
}

TEST(PrepaidCredit, TheSmallestRecordTakesItsDefaults) {
  // Unknown members are skipped, so the orchestrator can add fields without breaking the reading.
  auto c = PrepaidCredit::decode(R"({"available_cents":0,"tier":{},"unknown":{"x":[1]}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, PrepaidCredit{});
  EXPECT_EQ(c->tier, (Tier{0, 0, 0, 0, 0}));
  EXPECT_FALSE(c->autoRecharge);
  EXPECT_FALSE(c->next);
  EXPECT_TRUE(c->ladder.empty());
  EXPECT_TRUE(c->topUps.empty());
}

TEST(PrepaidCredit, EveryFieldIsRead) {
  // The figures differ from field to field wherever a mix-up between neighbours could go
  // unnoticed, and the balance is negative to show that its sign survives.
  auto c = PrepaidCredit::decode(R"({
    "available_cents": -250, "credit_cents": 1000, "drawn_cents": 1250,
    "auto_recharge": {"threshold_cents": 500, "amount_cents": 2000},
    "tier": {"level": 1, "machines_at_once": 2, "credit_per_30_days_cents": 50000, "need_paid_cents": 5000,
             "need_days": 0},
    "next": {"level": 2, "machines_at_once": 4, "credit_per_30_days_cents": 200000, "need_paid_cents": 20000,
             "need_days": 30},
    "ladder": [{"level": 0}, {"level": 1, "need_paid_cents": 5000}, {"level": 2, "need_days": 30}],
    "paid_cents": 12500, "first_paid_at": "2024-03-05T10:20:30Z", "added_30_days_cents": 7000,
    "room_cents": 43000,
    "top_ups": [{"id": "t1", "credit_cents": 5000, "total_cents": 5400, "source": "auto",
                 "created": "2024-03-05T10:20:30.250Z"}],
    "out_of_credit_since": "2024-03-06T00:00:00+02:00",
    "recharge_stopped": {"reason": "declined", "at": "2024-03-06T08:00:00Z", "credit_cents": 2000,
                         "payment_intent": "pi_1"}
  })");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->availableCents, -250);
  EXPECT_EQ(c->creditCents, 1000);
  EXPECT_EQ(c->drawnCents, 1250);
  // The threshold comes first, then the amount.
  EXPECT_EQ(c->autoRecharge, (PrepaidCredit::Rule{500, 2000}));
  EXPECT_EQ(c->tier, (Tier{1, 2, 50000, 5000, 0}));
  EXPECT_EQ(c->next, (Tier{2, 4, 200000, 20000, 30}));
  // Members left out of a rung become 0, and the rungs keep the order in which they were sent.
  EXPECT_EQ(c->ladder, (std::vector<Tier>{{0, 0, 0, 0, 0}, {1, 0, 0, 5000, 0}, {2, 0, 0, 0, 30}}));
  EXPECT_EQ(c->paidCents, 12500);
  EXPECT_EQ(c->firstPaidAt, at("2024-03-05T10:20:30Z"));
  EXPECT_EQ(c->added30DaysCents, 7000);
  EXPECT_EQ(c->roomCents, 43000);
  ASSERT_EQ(c->topUps.size(), 1u);
  EXPECT_EQ(c->topUps[0], (PrepaidCredit::TopUp{"t1", 5000, 5400, "auto", at("2024-03-05T10:20:30.250Z")}));
  // Midnight at +02:00 is 22:00 UTC on the previous day.
  EXPECT_EQ(c->outOfCreditSince, at("2024-03-05T22:00:00Z"));
  EXPECT_EQ(c->rechargeStopped,
            (PrepaidCredit::RechargeStop{Reason::declined, at("2024-03-06T08:00:00Z"), 2000, "pi_1"}));
}

TEST(PrepaidCredit, AutoRechargeNeedsAPositiveAmount) {
  struct Case {
    const char* rule;
    std::optional<PrepaidCredit::Rule> expected;
  };
  // A missing, null, zero or negative amount means there is no rule, but the record around it
  // still decodes. A missing or null threshold becomes 0 and doesn't cancel the rule.
  const Case cases[] = {
      {R"({"threshold_cents":500})", std::nullopt},
      {R"({"amount_cents":0})", std::nullopt},
      {R"({"amount_cents":-100,"threshold_cents":500})", std::nullopt},
      {R"({"amount_cents":null})", std::nullopt},
      {"null", std::nullopt},
      {R"({"amount_cents":2000})", PrepaidCredit::Rule{0, 2000}},
      {R"({"amount_cents":1,"threshold_cents":null})", PrepaidCredit::Rule{0, 1}},
  };
  for (const auto& c : cases) {
    auto credit = PrepaidCredit::decode(withMinimum(std::string(R"("auto_recharge":)") + c.rule));
    ASSERT_TRUE(credit) << c.rule;
    EXPECT_EQ(credit->autoRecharge, c.expected) << c.rule;
  }
}

TEST(PrepaidCredit, TopUpsAreNewestFirstWithUndatedOnesLast) {
  // The entry without an id is dropped, though its April date would have put it first. "a" and "d"
  // share a date and keep the order they were sent in, so the sort has to be stable. "e" has a day
  // without a time, which counts as undated, so "b", "e" and "f" follow in their own sent order.
  auto c = PrepaidCredit::decode(withMinimum(R"("top_ups":[
    {"id":"a","created":"2024-03-01T00:00:00Z"},
    {"id":"b"},
    {"id":"c","created":"2024-03-05T00:00:00.500Z"},
    {"credit_cents":100,"created":"2024-04-01T00:00:00Z"},
    {"id":"d","created":"2024-03-01T00:00:00Z"},
    {"id":"e","created":"2024-03-05"},
    {"id":"f","created":null}])"));
  ASSERT_TRUE(c);
  std::vector<std::string> ids;
  for (const auto& t : c->topUps) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "d", "b", "e", "f"}));
  // Index 3 is "b", sent with nothing but its id, so it shows the defaults of a top-up.
  EXPECT_EQ(c->topUps[3].source, "manual");
  EXPECT_EQ(c->topUps[3].creditCents, 0);
}

TEST(PrepaidCredit, DatesReadWithAndWithoutFractionsAndOtherwiseCountAsAbsent) {
  struct Case {
    const char* text;
    std::optional<PrepaidCredit::Date> expected;
  };
  // A date needs a day, a time and a zone. Text that lacks one of them leaves the field empty and
  // keeps the record, whereas a number in the same place rejects it.
  const Case cases[] = {
      {"2024-03-05T10:20:30Z", at("2024-03-05T10:20:30Z")},
      {"2024-03-05T10:20:30.250Z", at("2024-03-05T10:20:30.250Z")},
      {"2024-03-05T12:20:30+02:00", at("2024-03-05T10:20:30Z")},
      {"2024-03-05", std::nullopt},
      {"2024-03-05 10:00:00", std::nullopt},
      {"2024-03-05T10:00:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto credit = PrepaidCredit::decode(withMinimum(std::string(R"("first_paid_at":")") + c.text + "\""));
    ASSERT_TRUE(credit) << c.text;
    EXPECT_EQ(credit->firstPaidAt, c.expected) << c.text;
  }
}

TEST(PrepaidCredit, OnlyTheThreeKnownReasonsMakeARechargeStop) {
  struct Case {
    const char* stop;
    std::optional<PrepaidCredit::RechargeStop> expected;
  };
  // The reason is matched with its case, so "Declined" is unknown and gives no stop. Within a
  // known reason, an empty payment intent and an unreadable time become absent, and a missing
  // amount becomes 0.
  const Case cases[] = {
      {R"({"reason":"expired","credit_cents":500})", std::nullopt},
      {R"({"reason":"Declined"})", std::nullopt},
      {R"({"credit_cents":500})", std::nullopt},
      {R"({"reason":"no_card"})", PrepaidCredit::RechargeStop{Reason::noCard, std::nullopt, 0, std::nullopt}},
      {R"({"reason":"needs_confirmation","payment_intent":"","at":"soon"})",
       PrepaidCredit::RechargeStop{Reason::needsConfirmation, std::nullopt, 0, std::nullopt}},
      {R"({"reason":"needs_confirmation","payment_intent":"pi_9","credit_cents":2000})",
       PrepaidCredit::RechargeStop{Reason::needsConfirmation, std::nullopt, 2000, "pi_9"}},
  };
  for (const auto& c : cases) {
    auto credit = PrepaidCredit::decode(withMinimum(std::string(R"("recharge_stopped":)") + c.stop));
    ASSERT_TRUE(credit) << c.stop;
    EXPECT_EQ(credit->rechargeStopped, c.expected) << c.stop;
  }
}

TEST(PrepaidCredit, FetchMapsEachReply) {
  using testing_support::describe;
  // The outcome tells whether the call itself succeeded; the flag tells whether a success carried
  // a record.
  struct Case {
    int status;
    std::string body;
    std::string outcome;  // "ok" or the failure
    bool record;
  };
  // A 403, a 404 and a 200 whose body doesn't decode are successes without a record, so a caller
  // sees no credit instead of an error. A 204 is a failure although it is in the 200 range, and
  // 401 has an outcome of its own.
  const Case cases[] = {
      {200, R"({"available_cents":150,"tier":{"level":1}})", "ok", true},
      {200, R"({"available_cents":"150","tier":{}})", "ok", false},
      {403, R"({"error":"forbidden"})", "ok", false},
      {404, "", "ok", false},
      {204, "", "badStatus(204)", false},
      {500, R"({"code":"no_org"})", "badStatus(500)", false},
      {501, "", "badStatus(501)", false},
      {401, "", "unauthorized", false},
  };
  for (const auto& c : cases) {
    // A new harness for each reply keeps the requests and the set reply of one case out of the
    // next.
    testing_support::ClientHarness h;
    testing::FakeCredit credit(h.fake);
    credit.refuse(c.status, c.body);
    testing_support::NoOrganizationCounter noOrg;
    auto client = h.client();
    auto r = h.run(credit_api::prepaidCredit(client, "org-1"));
    EXPECT_EQ(describe(r), c.outcome) << c.status;
    // The inner optional can be looked at only when the call succeeded.
    if (r) {
      EXPECT_EQ(r->has_value(), c.record) << c.status;
    }
    // Not even a 500 with the code "no_org" sets off the notice that there is no organization.
    EXPECT_EQ(noOrg.count(), 0) << c.status;
  }
}

TEST(PrepaidCredit, FetchSendsOneEncodedSegmentWithItsHeadersInOrder) {
  testing_support::ClientHarness h;
  testing::FakeCredit credit(h.fake);
  // The slash and the space are characters that would change the path if they were sent as they
  // are.
  credit.setCredit("team/a b", R"({"available_cents":42,"tier":{}})");
  auto client = h.client();
  auto r = h.run(credit_api::prepaidCredit(client, "team/a b"));
  // The outer check is for the call and the inner one for the record; the next line relies on
  // both.
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->availableCents, 42);
  // An unencoded slash would split the id into two path segments.
  EXPECT_EQ(h.last().target, "/v1/orgs/team%2Fa%20b/credit");
  ASSERT_EQ(h.sent.size(), 1u);
  const auto& headers = h.sent[0].headers;
  // Stops the test before the fixed positions below are read from a shorter list. Other headers
  // may stand between the second and the last.
  ASSERT_GE(headers.size(), 3u);
  EXPECT_EQ(headers.front(), (std::pair<std::string, std::string>{"Authorization", "Bearer tok"}));
  EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"X-Quarro-Client", "desktop"}));
  EXPECT_EQ(headers.back(), (std::pair<std::string, std::string>{"Accept", "application/json"}));
  EXPECT_EQ(h.sent[0].timeout, std::chrono::milliseconds(60'000));
}

TEST(PrepaidCredit, FetchWithoutATokenSendsNothing) {
  testing_support::ClientHarness h;
  testing::FakeCredit credit(h.fake);
  // No value here means there is no token, so the call has to fail on its own before a request
  // goes out. The empty request list tells this apart from a 401 sent back by the server.
  auto client = h.client(std::nullopt);
  auto r = h.run(credit_api::prepaidCredit(client, "org-1"));
  EXPECT_EQ(testing_support::describe(r), "unauthorized");
  EXPECT_TRUE(h.fake.requests().empty());
}

}  // namespace
}  // namespace quarro::app
