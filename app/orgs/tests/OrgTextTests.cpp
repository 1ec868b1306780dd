// The organization sentences: names, workspace summaries, lists, ages, assistants and who sent an invitation.
#include <gtest/gtest.h>

#include "orgs/OrgPerson.hpp"
#include "orgs/OrgText.hpp"

namespace quarro::app {
namespace {

// Calls the text helpers directly with small records and compares whole strings, with no host,
// network or real time involved. Names come first, since the later sentences about senders are
// built from them. The ages take the current time as an argument, which keeps the results fixed.
TEST(OrgTexts, PersonNames) {
  EXPECT_EQ((PersonRef{"s", "", "a@b.c"}).displayName(), "a@b.c");
  EXPECT_EQ((PersonRef{}).displayName(), "Someone");
  EXPECT_EQ((PersonRef{"", "  ", ""}).displayName(), "  ");
  // A name made of spaces is not empty, so it is kept and no email or "Someone" replaces it. The
  // first name ends at a space, not at a tab, and leading spaces are skipped.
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
  // A member's invitation without workspaces gives an empty text, while the owner role decides the
  // summary without a list.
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
  // Units are rounded down: 3599 s is 59.98 minutes and reads 59, and 86399 s is 23.99 hours and
  // reads 23. A time in the future reads "just now", and days are the largest unit, even for a
  // year.
  for (auto [d, t] : {Case{59'900ms, "just now"}, Case{60s, "1 minute ago"}, Case{3599s, "59 minutes ago"},
                      Case{3600s, "1 hour ago"}, Case{7200s, "2 hours ago"}, Case{86399s, "23 hours ago"},
                      Case{86400s, "1 day ago"}, Case{172800s, "2 days ago"}, Case{-3600s, "just now"},
                      Case{hours{24 * 365}, "365 days ago"}})
    EXPECT_EQ(OrgText::ago(now - d, now), t) << d.count();
  EXPECT_EQ(OrgText::ago(std::nullopt, now), "");

  // The word is found inside a longer text and in other letter case. Plain "Codex" keeps its name
  // although "openai-codex" becomes "ChatGPT", and an unknown assistant passes through unchanged.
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
  // The sender becomes "you" when the given subject equals the one in invitedBy, here "me". The
  // age is appended after the dot only when createdAt is set.
  EXPECT_EQ(OrgText::sentBy(inv, "me", now), "Sent by you through Claude \u00B7 3 days ago");
  EXPECT_EQ(OrgText::sentBy(inv, "other", now), "Sent by Ada through Claude \u00B7 3 days ago");
  OrgInvitation noSender;
  EXPECT_EQ(OrgText::sentBy(noSender, "", now), "Sent by Someone") << "an empty subject is never you";
}

}  // namespace
}  // namespace quarro::app
