// The refusal parsers, their texts, and the encoding of values put into paths and queries.
#include <gtest/gtest.h>

#include "models/MachineLimit.hpp"
#include "models/TextTrim.hpp"
#include "models/WorkspacePayment.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/PathEncoding.hpp"

namespace quarro::app {
namespace {

// The first row is the smallest accepted body. Each later row breaks one requirement, so the name
// printed on failure tells which one was lost.
TEST(MachineLimitRefusal, Parsing) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    bool refusal;
  };
  for (const auto& c : std::vector<Case>{
           {"minimal", 409, R"({"code":"machine_limit","limit":2})", true},
           {"no limit", 409, R"({"code":"machine_limit"})", false},
           {"null limit", 409, R"({"code":"machine_limit","limit":null})", false},
           {"limit as text", 409, R"({"code":"machine_limit","limit":"2"})", false},
           {"limit not whole", 409, R"({"code":"machine_limit","limit":2.5})", false},
           {"limit beyond 64 bits", 409, R"({"code":"machine_limit","limit":9223372036854775808})", false},
           {"code in capitals", 409, R"({"code":"MACHINE_LIMIT","limit":2})", false},
           {"status 400", 400, R"({"code":"machine_limit","limit":2})", false},
           {"status 402", 402, R"({"code":"machine_limit","limit":2})", false},
           {"running not a list", 409, R"({"code":"machine_limit","limit":2,"running_machines":{}})", false},
           {"running element not object", 409, R"({"code":"machine_limit","limit":2,"running_machines":[1]})",
            false},
           {"next not object", 409, R"({"code":"machine_limit","limit":2,"next":3})", false},
           {"empty body", 409, "", false},
           {"not json", 409, "<html>", false}}) {
    // Only status 409 with the exact code and a whole 64-bit limit passes; 9223372036854775808 is
    // 2^63, one more than a signed 64-bit integer holds. An optional field of the wrong type
    // rejects the whole body instead of being ignored.
    EXPECT_EQ(MachineLimit::refusal(c.status, c.body).has_value(), c.refusal) << c.name;
  }
  // A reply nested far too deep is no refusal, and no crash.
  const std::size_t deep = 200'000;
  // The brackets balance, so this is well-formed JSON, and a parser that recurses without a bound
  // would go 200,000 calls deep and overflow the stack.
  EXPECT_FALSE(MachineLimit::refusal(409, R"({"code":"machine_limit","limit":2,"running_machines":)" +
                                              std::string(deep, '[') + std::string(deep, ']') + "}"));

  // The first running entry has no name and is dropped, which leaves two. A then comes first, with
  // empty text for the workspace and id it lacks.
  auto r = MachineLimit::refusal(409, R"({"code":"machine_limit","limit":2,"running_machines":[
      {"workspace":"x"},{"name":"A"},{"name":"B","workspace":"Lab","workspace_id":"w2"}],
      "next":{"limit":3,"paid_cents":5000}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->message, "");
  ASSERT_EQ(r->running.size(), 2u);
  EXPECT_EQ(r->running[0], (MachineLimit::Running{"A", "", ""}));
  // The missing number of days becomes 0, whereas a missing paid_cents, tested next, drops the
  // whole next step and keeps the refusal.
  EXPECT_EQ(r->next, (MachineLimit::Next{3, 5000, 0}));
  auto noPaid = MachineLimit::refusal(409, R"({"code":"machine_limit","limit":2,"next":{"limit":3}})");
  EXPECT_FALSE(noPaid->next);
}

TEST(MachineLimitRefusal, Texts) {
  MachineLimit::Refusal r{"", 2, {{"A", "Here", "w1"}, {"B", "Lab", "w2"}}, MachineLimit::Next{3, 5000, 30}};
  // The noun follows the limit: singular for 1, plural for 0 and 2.
  EXPECT_EQ(MachineLimit::title(r), "Your organization can run 2 machines at a time");
  EXPECT_EQ(MachineLimit::title({"", 1, {}, {}}), "Your organization can run 1 machine at a time");
  EXPECT_EQ(MachineLimit::title({"", 0, {}, {}}), "Your organization can run 0 machines at a time");
  // The last argument is the current workspace. A runs in w1 and is named alone, while B runs
  // elsewhere and gets "in Lab". The 5000 cents are shown as $50.
  EXPECT_EQ(MachineLimit::caption(r, MachineLimit::Then::attach, "w1"),
            "Pause one of A and B in Lab first. The limit grows to 3 after $50 in payments and 30 days.");
  // The text for resuming leaves out how the limit grows, even though this refusal has a next
  // step.
  EXPECT_EQ(MachineLimit::caption(r, MachineLimit::Then::resume, "w1"),
            "Pause one of A and B in Lab, then resume this one.");
  // With no current workspace given, no machine gets a location, not even B.
  EXPECT_EQ(MachineLimit::caption(r, MachineLimit::Then::resume, std::nullopt),
            "Pause one of A and B, then resume this one.");
  // With no running machines listed, the text speaks of "a machine" instead of names.
  EXPECT_EQ(MachineLimit::caption({"", 1, {}, {}}, MachineLimit::Then::attach, "w"),
            "Pause a machine first.");
  EXPECT_EQ(MachineLimit::caption({"", 1, {}, {}}, MachineLimit::Then::resume, "w"),
            "Pause a machine, then resume this one.");
  // Three names are joined by a comma and a final "and". Their workspace is empty, so no location
  // follows, and without a next step there is no sentence about growth.
  MachineLimit::Refusal three{"", 3, {{"A", "", ""}, {"B", "", ""}, {"C", "", ""}}, {}};
  EXPECT_EQ(MachineLimit::caption(three, MachineLimit::Then::attach, ""), "Pause one of A, B and C first.");

  struct Case {
    std::int64_t cents;
    std::int64_t days;
    const char* tail;
  };
  // Cents become dollars with trailing zeros dropped and thousands grouped: 1050 gives $10.5 and
  // 123456 gives $1,234.56. With 0 days the part about days disappears.
  for (auto [cents, days, tail] :
       {Case{1050, 0, "$10.5 in payments."}, Case{123456, 1, "$1,234.56 in payments and 1 days."},
        Case{5, 0, "$0.05 in payments."}, Case{-250, 0, "$-2.5 in payments."},
        Case{100000000, 0, "$1,000,000 in payments."}}) {
    MachineLimit::Refusal one{"", 1, {{"A", "", ""}}, MachineLimit::Next{2, cents, days}};
    std::string text = MachineLimit::caption(one, MachineLimit::Then::attach, std::nullopt);
    // Compares only the end, because the cases differ only in the payment and the days.
    EXPECT_TRUE(text.ends_with(tail)) << text;
  }
}

TEST(WorkspacePaymentRefusal, Parsing) {
  auto r = WorkspacePayment::refusal(
      402, R"({"code":"workspace_unpaid","checkout_url":"https://pay.example/c/1"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->message, "");
  EXPECT_EQ(r->checkoutUrl, "https://pay.example/c/1");
  struct Case {
    const char* name;
    const char* url;
  };
  // Only an https address is kept as the checkout link. With any of these the refusal still
  // parses, but without a link.
  for (auto [name, url] :
       {Case{"ftp", "ftp://pay.example/x"}, Case{"not a url", "not a url"},
        Case{"plain http", "http://pay.example/x"}, Case{"script", "javascript:alert(1)"}}) {
    auto refused = WorkspacePayment::refusal(
        402, std::string(R"({"code":"workspace_unpaid","checkout_url":")") + url + "\"}");
    ASSERT_TRUE(refused) << name;
    EXPECT_FALSE(refused->checkoutUrl) << name;
  }
  // The status and the code must both match, and an error that is not text rejects the body. An
  // error given as text becomes the message.
  EXPECT_FALSE(WorkspacePayment::refusal(409, R"({"code":"workspace_unpaid"})"));
  EXPECT_FALSE(WorkspacePayment::refusal(402, R"({"code":"machine_limit","limit":1})"));
  EXPECT_FALSE(WorkspacePayment::refusal(402, R"({"code":"workspace_unpaid","error":5})"));
  EXPECT_EQ(WorkspacePayment::refusal(402, R"({"code":"workspace_unpaid","error":"Add a card"})")->message,
            "Add a card");
}

// An empty object is already a refusal, with an empty message and no code. Empty text, an array or
// a code that is not text gives none.
TEST(RefusalBodies, V3Refusal) {
  EXPECT_FALSE(OrchestratorClient::v3Refusal(""));
  EXPECT_FALSE(OrchestratorClient::v3Refusal("[]"));
  EXPECT_FALSE(OrchestratorClient::v3Refusal(R"({"code":3})"));
  auto empty = OrchestratorClient::v3Refusal("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->message, "");
  EXPECT_FALSE(empty->code);
}

TEST(PathEncoding, Segment) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Encoding works on bytes, so the two bytes of C3 A9 become two escapes. A segment of just "."
  // or ".." is escaped because in a path it would mean the current or parent level; dots inside a
  // longer name stay.
  for (auto [in, out] :
       {Case{"aZ09-_.~", "aZ09-_.~"}, Case{"a/b", "a%2Fb"}, Case{"a b", "a%20b"}, Case{"?", "%3F"},
        Case{"#", "%23"}, Case{"%", "%25"}, Case{";", "%3B"}, Case{"\xC3\xA9", "%C3%A9"},
        Case{"..", "%2E%2E"}, Case{".", "%2E"}, Case{"a..b", "a..b"}, Case{"&=+", "&=+"}})
    EXPECT_EQ(segment(in), out) << in;
}

TEST(PathEncoding, Queries) {
  // A missing and an empty organization both give no query at all, not even a question mark.
  EXPECT_EQ(orgQuery(std::nullopt), "");
  EXPECT_EQ(orgQuery(""), "");
  EXPECT_EQ(orgQuery("my org"), "?org=my%20org");
  EXPECT_EQ(orgQuery("a&b"), "?org=a&b");
}

TEST(TextTrim, BlanksAndLineBreaks) {
  EXPECT_EQ(trimBlanks("  word  "), "word");
  // C2 A0 is the no-break space and E3 80 80 the ideographic space, so both ends test characters
  // of several bytes.
  EXPECT_EQ(trimBlanks("\t\xC2\xA0word\xE3\x80\x80"), "word");
  // Line breaks are not blanks, so trimBlanks stops at them on both sides.
  EXPECT_EQ(trimBlanks("\nword\n"), "\nword\n");
  EXPECT_EQ(trimBlanks("   "), "");
  // E2 80 A8 is U+2028, the line separator, which only the wider trim removes.
  EXPECT_EQ(trimWhitespaceAndNewlines(" \n\tword \r\n\xE2\x80\xA8"), "word");
  EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
  EXPECT_EQ(trimWhitespaceAndNewlines("a b"), "a b");
}

}  // namespace
}  // namespace quarro::app
