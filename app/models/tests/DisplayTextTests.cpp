// Display texts: money, byte counts, storage sizes, job labels and the organization sentences.
#include <gtest/gtest.h>

#include <locale>

#include "jobs/Job.hpp"
#include "models/Bytes.hpp"
#include "models/Money.hpp"
#include "orgs/OrgPerson.hpp"
#include "orgs/OrgText.hpp"

namespace quarro::app {
namespace {

// A process locale with "," as decimal point and "." for grouping, as in much of Europe.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  }
  void TearDown() override { std::locale::global(saved_); }
  std::locale saved_;
};

TEST_F(FormatTest, Money) {
  struct Rate {
    double dollars;
    const char* text;
  };
  for (auto [d, t] : {Rate{0.12, "$0.12"}, Rate{0.125, "$0.125"}, Rate{2, "$2.00"}, Rate{-0.5, "-$0.50"}})
    EXPECT_EQ(Money::rate(d), t) << d;
  struct Cents {
    std::int64_t cents;
    const char* text;
  };
  for (auto [c, t] :
       {Cents{12345, "$123.45"}, Cents{0, "$0.00"}, Cents{-250, "-$2.50"}, Cents{123456789, "$1234567.89"}})
    EXPECT_EQ(Money::billing(c), t) << c;
  for (auto [c, t] :
       {Cents{1200, "$12"}, Cents{1250, "$12.50"}, Cents{0, "$0"}, Cents{-150, "$-1.50"}, Cents{-200, "$-2"}})
    EXPECT_EQ(Money::format(c), t) << c;
}

TEST_F(FormatTest, BytesAndStorage) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  for (auto [b, t] : {Case{0, "1 MB"}, Case{1, "1 MB"}, Case{1572864, "2 MB"}, Case{1073741823, "1024 MB"},
                      Case{1073741824, "1.0 GB"}, Case{10737418239, "10.0 GB"}, Case{10737418240, "10 GB"},
                      Case{11274289152, "11 GB"}, Case{-5, "1 MB"}})
    EXPECT_EQ(Bytes::gigabytes(b), t) << b;
  for (auto [g, t] : {Case{1023, "1023 GB"}, Case{1024, "1 TB"}, Case{1536, "1 TB"}, Case{2048, "2 TB"}})
    EXPECT_EQ(storageSizeLabel(g), t) << g;
}

TEST(JobTexts, StateLabel) {
  struct Case {
    const char* status;
    std::optional<std::int64_t> exit;
    std::optional<std::string> reason;
    const char* label;
  };
  for (const auto& c : std::vector<Case>{{"failed", 0, std::nullopt, "Failed \u00B7 exit 0"},
                                         {"failed", 137, "oom", "Failed \u00B7 exit 137"},
                                         {"failed", -1, std::nullopt, "Failed \u00B7 exit -1"},
                                         {"failed", std::nullopt, "killed", "Failed \u00B7 killed"},
                                         {"failed", std::nullopt, "", "Failed"},
                                         {"failed", std::nullopt, std::nullopt, "Failed"},
                                         {"succeeded", 1, std::nullopt, "Finished"},
                                         {"running", std::nullopt, std::nullopt, "Running"},
                                         {"canceled", std::nullopt, std::nullopt, "Canceled"},
                                         {"cancelled", std::nullopt, std::nullopt, "Queued"},
                                         {"Running", std::nullopt, std::nullopt, "Queued"},
                                         {"", std::nullopt, std::nullopt, "Queued"}}) {
    Job job;
    job.status = c.status;
    job.exitCode = c.exit;
    job.reason = c.reason;
    EXPECT_EQ(job.stateLabel(), c.label) << c.status;
  }
  EXPECT_FALSE(jobStatus("weird"));
  EXPECT_TRUE(isFinished(JobStatus::canceled));
  EXPECT_FALSE(isFinished(JobStatus::running));
}

TEST(JobTexts, RanFor) {
  struct Case {
    std::int64_t s;
    const char* text;
  };
  for (auto [s, t] : {Case{0, "\u2014"}, Case{-5, "\u2014"}, Case{42, "42s"}, Case{59, "59s"}, Case{60, "1m"},
                      Case{119, "1m"}, Case{3599, "59m"}, Case{3600, "1h 0m"}, Case{3661, "1h 1m"},
                      Case{5400, "1h 30m"}, Case{90000, "25h 0m"}}) {
    Job job;
    job.runningSeconds = s;
    EXPECT_EQ(job.ranFor(), t) << s;
  }
}

TEST(OrgTexts, PersonNames) {
  EXPECT_EQ((PersonRef{"s", "", "a@b.c"}).displayName(), "a@b.c");
  EXPECT_EQ((PersonRef{}).displayName(), "Someone");
  EXPECT_EQ((PersonRef{"", "  ", ""}).displayName(), "  ");
  EXPECT_EQ((PersonRef{"", "  ", ""}).firstName(), "  ");
  EXPECT_EQ((PersonRef{"", "Ada Lovelace", ""}).firstName(), "Ada");
  EXPECT_EQ((PersonRef{"", " Ada Lovelace", ""}).firstName(), "Ada");
  EXPECT_EQ((PersonRef{"", "Ada\tLovelace", ""}).firstName(), "Ada\tLovelace");
}

TEST(OrgTexts, WorkspaceSummaries) {
  OrgPerson p;
  p.workspaces = {{"1", "X"}, {"2", "Y"}};
  EXPECT_EQ(p.workspacesText(), "X, Y");
  OrgInvitation member;
  EXPECT_EQ(member.workspacesText(), "");
  OrgInvitation owner;
  owner.role = OrgRole::owner;
  EXPECT_EQ(owner.workspacesText(), "Every workspace");
}

TEST(OrgTexts, ListAgoAssistant) {
  EXPECT_EQ(OrgText::list({}), "");
  EXPECT_EQ(OrgText::list({"A"}), "A");
  EXPECT_EQ(OrgText::list({"A", "B"}), "A and B");
  EXPECT_EQ(OrgText::list({"A", "B", "C", "D"}), "A, B, C and D");

  using namespace std::chrono;
  const OrgText::Date now = sys_days{2026y / 1 / 10};
  struct Case {
    milliseconds before;
    const char* text;
  };
  for (auto [d, t] : {Case{59'900ms, "just now"}, Case{60s, "1 minute ago"}, Case{3599s, "59 minutes ago"},
                      Case{3600s, "1 hour ago"}, Case{7200s, "2 hours ago"}, Case{86399s, "23 hours ago"},
                      Case{86400s, "1 day ago"}, Case{172800s, "2 days ago"}, Case{-3600s, "just now"},
                      Case{hours{24 * 365}, "365 days ago"}})
    EXPECT_EQ(OrgText::ago(now - d, now), t) << d.count();
  EXPECT_EQ(OrgText::ago(std::nullopt, now), "");

  EXPECT_EQ(OrgText::assistant("via CLAUDE desktop"), "Claude");
  EXPECT_EQ(OrgText::assistant("openai-codex"), "ChatGPT");
  EXPECT_EQ(OrgText::assistant("Codex"), "Codex");
  EXPECT_EQ(OrgText::assistant("Zed Agent"), "Zed Agent");
}

TEST(OrgTexts, SentBy) {
  using namespace std::chrono;
  const OrgText::Date now = sys_days{2026y / 1 / 10};
  OrgInvitation inv;
  EXPECT_EQ(OrgText::sentBy(inv, "", now), "Sent by Someone");
  inv.invitedBy = {"me", "Ada", ""};
  inv.invitedVia = "claude";
  inv.createdAt = now - days{3};
  EXPECT_EQ(OrgText::sentBy(inv, "me", now), "Sent by you through Claude \u00B7 3 days ago");
  EXPECT_EQ(OrgText::sentBy(inv, "other", now), "Sent by Ada through Claude \u00B7 3 days ago");
  OrgInvitation noSender;
  EXPECT_EQ(OrgText::sentBy(noSender, "", now), "Sent by Someone") << "an empty subject is never you";
}

}  // namespace
}  // namespace quarro::app
