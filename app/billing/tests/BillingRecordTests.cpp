// Reading billing records: tolerant defaults, strict spend units, the card holder and deep nesting.
#include <gtest/gtest.h>

#include "billing/BillingOrg.hpp"
#include "billing/BillingOverview.hpp"
#include "billing/Invoice.hpp"
#include "billing/PaymentMethod.hpp"
#include "billing/Spend.hpp"
#include "billing/SpendUnit.hpp"
#include "billing/WorkspaceBilling.hpp"
#include "models/JsonCodec.hpp"
#include "models/SpendCap.hpp"
#include "models/tests/RecordTestSupport.hpp"

namespace quarro::app {
namespace {

using json::decode;
using json::Json;
using testing_support::expectReads;

using testing_support::nestedUnderA;

TEST(MachineRecords, SpendUnitsAreStrictInsideALenientSpend) {
  auto spend = decode<Spend>("{}");
  ASSERT_TRUE(spend);
  EXPECT_FALSE(spend->capCents);
  EXPECT_FALSE(spend->capFixed);
  // The object is left without its closing brace so that every use can add its own last fields and
  // close it.
  const char* unit =
      R"({"kind":"machine","size_id":"s","compute_hourly_cents":1,"storage_hourly_cents":2,"hourly_cents":3)";
  // One incomplete unit makes the whole Spend fail, although a Spend with no fields at all can be
  // read.
  expectReads<Spend>({
      {"unit without running", (std::string(R"({"units":[)") + unit + "}]}").c_str(), false},
  });
  auto named = decode<SpendUnit>(std::string(unit) + R"(,"running":true,"name":""})");
  ASSERT_TRUE(named);
  // A name that is present but empty is still used, which leaves nothing after the slash. The size
  // takes its place when the name is absent, as in "machine/s" below.
  EXPECT_EQ(named->id(), "machine/");
  auto unnamed = decode<SpendUnit>(std::string(unit) + R"(,"running":true})");
  EXPECT_EQ(unnamed->id(), "machine/s");
}

TEST(BillingRecords, TolerantDefaults) {
  auto o = decode<BillingOverview>("{}");
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->configured);
  EXPECT_FALSE(o->paymentMethod);
  EXPECT_FALSE(o->usage);
  EXPECT_TRUE(o->invoices.empty());
  EXPECT_FALSE(o->spendCap);
  EXPECT_EQ(o->creditBalanceCents, 0);
  EXPECT_FALSE(o->org);
  EXPECT_EQ(*decode<SpendCap>("{}"), SpendCap{});
  // A null list reads as an empty one, just like a missing list.
  EXPECT_TRUE(decode<BillingOverview>(R"({"invoices":null})")->invoices.empty());
  // Tolerance covers absent values, not wrong types: "5" isn't converted to a number, 1.5 isn't
  // cut to 1, and a bad role inside the organization fails the whole overview.
  expectReads<BillingOverview>({
      {"balance as text", R"({"credit_balance_cents":"5"})", false},
      {"invoice amount not whole", R"({"invoices":[{"amount_due":1.5}]})", false},
      {"org role as number", R"({"org":{"role":2}})", false},
  });

  auto pm = decode<PaymentMethod>("{}");
  EXPECT_EQ(pm->brand, "Card");
  // The default becomes part of the record, so encoding writes it out even though the input had no
  // brand.
  EXPECT_EQ(json::encodeValue(*pm)["brand"], "Card");

  auto inv = decode<Invoice>("{}");
  EXPECT_EQ(inv->status, "draft");
  // 36 characters is the length of a UUID written as text.
  EXPECT_EQ(inv->id.size(), 36u);
  EXPECT_NE(inv->id, decode<Invoice>("{}")->id) << "each reading makes its own identifier";
}

// Null and an empty object mean different things here. Null leaves no card holder, and encoding
// then drops the key; an empty object gives a holder whose three fields are empty texts, and
// encoding writes them all.
TEST(OrgRecords, BillingOrgCardPeople) {
  auto absent = decode<BillingOrg>(R"({"card_holder":null})");
  EXPECT_FALSE(absent->cardHolder);
  EXPECT_FALSE(json::encodeValue(*absent).contains("card_holder"));
  auto empty = decode<BillingOrg>(R"({"card_holder":{}})");
  ASSERT_TRUE(empty->cardHolder);
  EXPECT_EQ(json::encodeValue(*empty)["card_holder"], Json::parse(R"({"sub":"","name":"","email":""})"));
  EXPECT_EQ(json::encodeValue(*empty)["role"], "member");
}

// The two middle checks fix the limit exactly: one less than kMaxNesting is read and kMaxNesting
// is refused. The last text starts with an escaped quote, so a scan that took that quote for the
// end of the text would count the 2,000 brackets after it as levels.
TEST(BillingRecords, DeepNestingIsRefusedNotACrash) {
  // A workspace's billing keeps the answer whole; a reply nested this deep used to overflow the stack.
  EXPECT_FALSE(decode<WorkspaceBilling>(nestedUnderA(200'000)));
  EXPECT_TRUE(decode<WorkspaceBilling>(nestedUnderA(json::kMaxNesting - 1)));
  EXPECT_FALSE(decode<WorkspaceBilling>(nestedUnderA(json::kMaxNesting)));
  // Brackets inside texts are no nesting.
  EXPECT_TRUE(decode<WorkspaceBilling>(R"({"a":"\")" + std::string(2'000, '[') + R"("})"));
}

}  // namespace
}  // namespace quarro::app
