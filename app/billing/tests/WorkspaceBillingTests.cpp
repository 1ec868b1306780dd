// Reading a workspace's billing reply: defaults of absent and null keys, the role, times, generated keys,
// replies that fail whole, and the payer details body.
#include <gtest/gtest.h>

#include "billing/Rfc3339.hpp"
#include "billing/WorkspaceBilling.hpp"
#include "models/JsonCodec.hpp"

namespace quarro::app {
namespace {

// Checks how a workspace's billing JSON becomes typed values, from single timestamps up to whole
// replies. The tests hand literal bodies to the decoder and compare the resulting fields, so each
// literal shows what one shape of input gives. Where a body is meant to decode, this helper
// records a failure with the decoder's message and returns a default value, which lets the test
// run on instead of reading an absent result. Tests of bodies that must fail call the decoder
// directly.
WorkspaceBilling read(const std::string& body) {
  auto d = json::decode<WorkspaceBilling>(body);
  EXPECT_TRUE(d) << body << ": " << (d ? "" : d.error().message);
  return d ? *d : WorkspaceBilling{};
}

// Only a full date and time with a zone gives a value; a bare date, a missing zone, empty text or
// plain words give none. Fractions are cut, not rounded: 12:20:30.9+02:00 loses two hours and its
// .9 and lands on the same second as 10:20:30Z.
TEST(Rfc3339, ReadsWholeSecondsWithAZone) {
  const std::int64_t t = 1740824430;  // 2025-03-01T10:20:30Z
  struct Case {
    std::optional<std::string> text;
    std::optional<std::int64_t> unix;
  } cases[] = {
      {"2025-03-01T10:20:30Z", t},
      {"2025-03-01T10:20:30.5Z", t},
      {"2025-03-01T10:20:30.123456Z", t},
      {"2025-03-01T12:20:30+02:00", t},
      {"2025-03-01T12:20:30.9+02:00", t},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"2025-03-01", std::nullopt},
      {"2025-03-01T10:20:30", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> text;
    // Leaves the view unset for the absent case, so that "no text" and "empty text" are passed as
    // different inputs. The view borrows from the case table, which outlives the call.
    if (c.text) text = *c.text;
    EXPECT_EQ(Rfc3339::unix(text), c.unix) << c.text.value_or("(none)");
  }
}

// An empty object and one whose keys are null must read alike. A missing role gives owner, while
// the other fields come out empty, zero or unset.
TEST(WorkspaceBilling, AbsentAndNullKeysTakeTheirDefaults) {
  for (const char* body : {R"({})", R"({"workspace_id":null,"budget":null,"period":null,"lines":null,
      "payer":null,"invoices":null,"role":null,"spent_cents":null})"}) {
    auto b = read(body);
    EXPECT_EQ(b.workspaceId, "");
    EXPECT_EQ(b.workspace, "");
    EXPECT_EQ(b.spentCents, 0);
    EXPECT_EQ(b.budget, WorkspaceBudget{});
    EXPECT_FALSE(b.periodStart);
    EXPECT_FALSE(b.periodEnd);
    EXPECT_TRUE(b.lines.empty());
    EXPECT_FALSE(b.payer);
    EXPECT_TRUE(b.invoices.empty());
    EXPECT_EQ(b.role, OrgRole::owner);
  }
}

TEST(WorkspaceBilling, WithoutABudgetTheSpendingIsTheBudgetsSpending) {
  // With no budget object, the top-level 1234 is copied into a budget with cap 0 and no times.
  auto b = read(R"({"spent_cents":1234})");
  EXPECT_EQ(b.budget, (WorkspaceBudget{0, 1234, std::nullopt, std::nullopt}));
  // Once a budget is sent its own spent_cents counts: 99 is kept, not the outer 1234. The
  // unreadable reached_at becomes none without failing the reply.
  auto set = read(R"({"spent_cents":1234,"budget":{"cap_cents":5000,"spent_cents":99,
      "warned_at":"2025-03-01T10:20:30Z","reached_at":"not a time"}})");
  EXPECT_EQ(set.budget, (WorkspaceBudget{5000, 99, 1740824430, std::nullopt}));
}

// The match is exact and case-sensitive. Unknown roles such as "admin", and even "Owner", fall to
// member; only a missing role is treated as owner.
TEST(WorkspaceBilling, OnlyOwnerOrNoRoleIsAnOwner) {
  struct Case {
    const char* body;
    OrgRole role;
  } cases[] = {{R"({"role":"owner"})", OrgRole::owner},
               {R"({})", OrgRole::owner},
               {R"({"role":"member"})", OrgRole::member},
               {R"({"role":"admin"})", OrgRole::member},
               {R"({"role":"Owner"})", OrgRole::member}};
  for (const auto& c : cases) EXPECT_EQ(read(c.body).role, c.role) << c.body;
}

TEST(WorkspaceBilling, ReadsThePeriodAndLines) {
  auto b = read(R"({"period":{"start":"2025-03-01T00:00:00Z","end":"2025-03-31T23:59:59.999Z"},
      "lines":[{"key":"ws","kind":"workspace","label":"Workspace","sublabel":"","cents":120,"units":3},
               {"label":"Storage","sublabel":"50 GB"},{"label":"GPU"}]})");
  EXPECT_EQ(b.periodStart, 1740787200);
  // The .999 is dropped, leaving 23:59:59, one second before 1 April.
  EXPECT_EQ(b.periodEnd, 1743465599);
  ASSERT_EQ(b.lines.size(), 3u);
  EXPECT_EQ(b.lines[0].key, "ws");
  EXPECT_FALSE(b.lines[0].sublabel);  // empty counts as none
  EXPECT_EQ(b.lines[0].cents, 120);
  EXPECT_EQ(b.lines[0].units, 3);
  EXPECT_EQ(b.lines[1].sublabel, "50 GB");
  // A line sent without a key gets a generated one, 36 characters long as a UUID is in text. The
  // two generated keys must differ, so that lines can be told apart by key.
  EXPECT_EQ(b.lines[1].key.size(), 36u);
  EXPECT_EQ(b.lines[2].key.size(), 36u);
  EXPECT_NE(b.lines[1].key, b.lines[2].key);
  // The two ends are read independently: an unreadable start leaves the end in place.
  auto unparsed = read(R"({"period":{"start":"March","end":"2025-03-31T23:59:59Z"}})");
  EXPECT_FALSE(unparsed.periodStart);
  EXPECT_EQ(unparsed.periodEnd, 1743465599);
}

TEST(WorkspaceBilling, ReadsThePayer) {
  auto b = read(R"({"payer":{"id":"p1","default":true,"credit_cents":500,
      "details":{"name":"Acme","email":"ap@acme.test","address":{"line1":"1 Main St","country":"DE"}},
      "card":{"last4":"","detail":""},
      "workspaces":[{"id":"w1","name":"Render"},{"id":"w2","name":"Design"}]}})");
  // Stops the test here if there is no payer, since the next line dereferences it.
  ASSERT_TRUE(b.payer);
  const auto& p = *b.payer;
  EXPECT_EQ(p.id, "p1");
  // The payer sent no label, so the default is used; the card's missing brand gets the same word
  // below.
  EXPECT_EQ(p.label, "Card");
  EXPECT_TRUE(p.isDefault);
  EXPECT_EQ(p.creditCents, 500);
  EXPECT_EQ(p.details.name, "Acme");
  // The address fields stand in the order line1, city, country, postal code; the two keys not sent
  // read as empty text.
  EXPECT_EQ(p.details.address, (PayerAddress{"1 Main St", "", "DE", ""}));
  EXPECT_EQ(p.details.taxId, "");
  ASSERT_TRUE(p.card);
  EXPECT_EQ(p.card->brand, "Card");
  // Empty digits and detail count as none, though the card itself is still present.
  EXPECT_FALSE(p.card->last4);
  EXPECT_FALSE(p.card->detail);
  ASSERT_EQ(p.workspaces.size(), 2u);
  EXPECT_EQ(p.workspaces[1].name, "Design");
  // An empty payer object is still a payer, unlike an absent or null one; its details are blank
  // and it has no card.
  auto bare = read(R"({"payer":{}})");
  ASSERT_TRUE(bare.payer);
  EXPECT_EQ(bare.payer->details, PayerDetails{});
  EXPECT_FALSE(bare.payer->card);
}

// Invoice times arrive as Unix seconds, not as text like the period's. Zero and negative values
// read as none, and 1 is the smallest time kept.
TEST(WorkspaceBilling, ReadsInvoicesWithTheirTimesAndLinks) {
  auto b = read(R"({"invoices":[
      {"id":"in_1","number":"INV-7","period_start":1740787200,"total_cents":1234,"part_cents":600,
       "currency":"usd","status":"paid","paid_at":1741132800,"hosted_invoice_url":"","pdf_url":"https://x/p.pdf"},
      {"number":"","period_start":-5,"paid_at":0,"currency":""},
      {"paid_at":1}]})");
  ASSERT_EQ(b.invoices.size(), 3u);
  const auto& a = b.invoices[0];
  EXPECT_EQ(a.id, "in_1");
  EXPECT_EQ(a.number, "INV-7");
  EXPECT_EQ(a.periodStart, 1740787200);
  EXPECT_EQ(a.totalCents, 1234);
  EXPECT_EQ(a.partCents, 600);
  EXPECT_EQ(a.paidAt, 1741132800);
  EXPECT_EQ(a.hostedInvoiceUrl, "");  // empty stays empty
  EXPECT_EQ(a.pdfUrl, "https://x/p.pdf");
  const auto& z = b.invoices[1];
  EXPECT_EQ(z.id.size(), 36u);
  // Empty text is treated field by field: an empty number becomes none, while an empty currency
  // stays empty. The status was not sent at all and becomes "draft".
  EXPECT_FALSE(z.number);
  EXPECT_FALSE(z.periodStart);
  EXPECT_FALSE(z.paidAt);
  EXPECT_EQ(z.currency, "");
  EXPECT_EQ(z.status, "draft");
  EXPECT_EQ(b.invoices[2].paidAt, 1);
  EXPECT_NE(b.invoices[1].id, b.invoices[2].id);
}

// A value of the wrong JSON type is an error, unlike a well-typed value that can't be understood:
// a period start of 5 fails the reply, where "March" only leaves the start unset. Each payer
// workspace must have both its id and its name.
TEST(WorkspaceBilling, AWrongTypeOrAPayerWorkspaceWithoutNameFailsTheWholeReply) {
  for (const char* body : {
           R"({"spent_cents":"12"})",
           R"({"lines":{}})",
           R"({"period":"March"})",
           R"({"period":{"start":5}})",
           R"({"budget":{"cap_cents":"5"}})",
           R"({"role":1})",
           R"({"invoices":[{"paid_at":"1"}]})",
           R"({"payer":{"workspaces":[{"id":"w1"}]}})",
           R"({"payer":{"workspaces":[{"name":"Render"}]}})",
           R"({"payer":{"card":{"last4":4242}}})",
           R"([])",
       }) {
    EXPECT_FALSE(json::decode<WorkspaceBilling>(body)) << body;
  }
}

TEST(PayerDetails, WritesEveryKeyAndReadsAbsentOnesAsEmpty) {
  // Compares parsed JSON rather than text, so spacing doesn't matter, but a key left out for being
  // empty would fail.
  EXPECT_EQ(PayerDetails{}.toJson(),
            json::Json::parse(R"({"name":"","email":"","address":{"line1":"","city":"","country":"",
                "postal_code":""},"tax_id":""})"));
  PayerDetails d{"Acme", "ap@acme.test", {"1 Main St", "Berlin", "DE", "10115"}, "DE123"};
  EXPECT_EQ(PayerDetails::fromJson(d.toJson()), d);
  // Null is accepted for the address object as well as for plain text, and both read as empty.
  EXPECT_EQ(json::decode<PayerDetails>(R"({"address":null,"tax_id":null})"), PayerDetails{});
  EXPECT_FALSE(json::decode<PayerDetails>(R"({"address":{"city":3}})"));
}

}  // namespace
}  // namespace quarro::app
