// The org commands against the fake orchestrator, and their helpers.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/OrgCommands.hpp"
#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

namespace fs = std::filesystem;
using namespace testing::names;

// Each call builds a fresh value, so a test can edit its copy without touching the others. Order
// matters: the last test indexes Ada as 0 and Acme Labs as 1. Only o1 carries the signup flag,
// which the list shows as "(yours)", and it is also the default, so it is in use until a
// preference says otherwise.
json orgs() {
  return {{"orgs",
           {{{"id", "o1"},
             {"name", "Ada"},
             {"role", "owner"},
             {"signup", true},
             {"workspaces", 1},
             {"people", 1}},
            {{"id", "o2"}, {"name", "Acme Labs"}, {"role", "owner"}, {"workspaces", 2}, {"people", 3}}}},
          {"default_org_id", "o1"}};
}

// The rows cover the gaps a table has to survive: an empty name, an email that is a single space,
// a sub with a space in it, and an invitation without a sender. The top-level role is the caller's
// own, not that of anyone listed. The second expiry, 23:30 at -05:00, is 04:30 UTC the next day,
// so the table is expected to show 2026-04-03.
json people() {
  return {{"role", "owner"},
          {"people",
           {{{"sub", "s1"},
             {"name", "Ada"},
             {"email", "ada@example.com"},
             {"role", "owner"},
             {"you", true},
             {"every_workspace", true}},
            {{"sub", "s2"},
             {"name", ""},
             {"email", "Bob@Example.com"},
             {"role", "member"},
             {"workspaces", {{{"id", "w1"}, {"name", "lab"}}}}},
            {{"sub", "s 3"}, {"name", "Cy"}, {"email", " "}, {"role", "member"}}}},
          {"invitations",
           {{{"email", "dee@example.com"},
             {"role", "member"},
             {"invited_by", {{"name", "Ada"}}},
             {"invited_via", "slack"},
             {"expires_at", "2026-04-01T10:00:00Z"}},
            {{"email", "eve@example.com"}, {"role", "owner"}, {"expires_at", "2026-04-02T23:30:00-05:00"}}}}};
}

// The wildcard route serves the same people for both organizations, so a test has to look at the
// recorded request path to know which one was addressed. The workspaces do differ: lab and den
// belong to o2, mine belongs to o1. A workspace name therefore resolves only when the right
// organization is in use.
struct OrgEnv : ToolEnv {
  OrgEnv() {
    signIn();
    fake().route("GET", "/v1/orgs", jsonReply(orgs()));
    fake().route("GET", "/v1/orgs/*/people", jsonReply(people()));
    json acme = {{"id", "o2"}, {"name", "Acme Labs"}};
    workspaces({{{"id", "w1"}, {"name", "lab"}, {"slug", "lab"}, {"org", acme}},
                {{"id", "w2"}, {"name", "den"}, {"slug", "den"}, {"org", acme}},
                {{"id", "w3"}, {"name", "mine"}, {"slug", "mine"}, {"org", {{"id", "o1"}}}}});
  }
  // The saved choice of organization. The file exists only while a choice other than the default
  // is in force, so the tests check its presence rather than its content.
  std::string prefPath() const { return home() + "/.quarro/cli/org.json"; }
};

TEST(OrgHelpers, WordsAccessAndUsage) {
  EXPECT_EQ(shellWord("acme"), "acme");
  EXPECT_EQ(shellWord(""), "''");
  EXPECT_EQ(shellWord("Acme Labs"), "'Acme Labs'");
  // A single quote cannot be escaped inside single quotes, so the word closes the quotes, adds \'
  // and opens them again: 'Bob'\''s'.
  EXPECT_EQ(shellWord("Bob's"), "'Bob'\\''s'");
  for (const char* s : {"a~", "a#", "a{", "a]", "a$", "a`", "a|"})
    EXPECT_EQ(shellWord(s), std::string("'") + s + "'");
  // Arguments are the current access, the ids to add and the ids to remove. Starting from a and b,
  // adding c, a, d, c gives a, b, c, d with repeats dropped; removing b and d leaves a, c. Removal
  // wins over an add of the same id.
  EXPECT_EQ(accessAfter({{"a", ""}, {"b", ""}}, {"c", "a", "d", "c"}, {"b", "d"}),
            (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(refNames({}, "member"), "none yet");
  // For an owner the list is ignored, since the role alone grants access to everything.
  EXPECT_EQ(refNames({{"1", "x"}}, "owner"), "every workspace");
  EXPECT_EQ(refNames({{"1", "x"}, {"2", "y"}}, "member"), "x, y");
  auto usage = orgUsage();
  EXPECT_TRUE(usage.starts_with("usage:\n  quarro org" + std::string(26, ' ') +
                                "the organizations you are in, and the one in use\n"));
  EXPECT_TRUE(usage.ends_with("\nEvery command takes --org <name> to act on another organization once."));
}

TEST(Org, ListUseAndCreate) {
  OrgEnv env;
  auto l = env.run({"org"});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.out,
            "  NAME         ROLE   WORKSPACES  PEOPLE\n"
            "* Ada (yours)  owner  1           1\n"
            "  Acme Labs    owner  2           3\n");
  EXPECT_EQ(l.err,
            "\n* is the organization in use. `quarro org use <name>` changes it; --org picks another for one "
            "command.\n");

  // The name matches without regard to case, and the reply uses the stored spelling.
  auto u = env.run({"org", "use", "acme labs"});
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_TRUE(fs::exists(env.prefPath()));
  EXPECT_EQ(u.out,
            "Using Acme Labs. People, spend and the budget start from it now, and so does the workspace a "
            "command picks "
            "when you name none.\n");
  // An id is accepted in place of a name. Going back to the default deletes the file instead of
  // writing o1 into it.
  EXPECT_EQ(env.run({"org", "use", "o1"}).status, 0);
  EXPECT_FALSE(fs::exists(env.prefPath()));  // the default one needs no preference

  env.fake().route("POST", "/v1/orgs", jsonReply({{"id", "o9"}, {"name", "Bob's Lab"}}));
  // The words are joined with one space and not trimmed, so "Bob's" and "  Lab" send three spaces
  // between them. The messages then use the name in the reply, which has one.
  auto c = env.run({"org", "create", "Bob's", "  Lab"});
  EXPECT_EQ(json::parse(env.requests("POST", "/v1/orgs").back().body), json({{"name", "Bob's   Lab"}}));
  EXPECT_EQ(c.out,
            "Bob's Lab is made, and you own it. It costs nothing until its first workspace, which asks for a "
            "card.\n");
  EXPECT_EQ(c.err, "Work in it with `quarro org use 'Bob'\\''s Lab'`.\n");
  // A name with a line break and a terminal escape is shown escaped, and suggested in a form a shell reads
  // back as that same name.
  env.fake().route("POST", "/v1/orgs", jsonReply({{"id", "o10"}, {"name", "Evil\nLab\x1b[2J's"}}));
  c = env.run({"org", "create", "Evil"});
  EXPECT_EQ(
      c.out,
      "Evil\\nLab\\x1b[2J's is made, and you own it. It costs nothing until its first workspace, which asks "
      "for a card.\n");
  EXPECT_EQ(c.err, "Work in it with `quarro org use $'Evil\\nLab\\x1b[2J\\'s'`.\n");
  // Runs real bash instead of the tool, to prove that the suggested word expands to the exact
  // bytes of the name.
  auto echoed = env.run({"-c", "printf %s $'Evil\\nLab\\x1b[2J\\'s'"}, ToolOptions{.program = "/bin/bash"});
  EXPECT_EQ(echoed.out, "Evil\nLab\x1b[2J's");

  auto h = env.run({"org", "help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.err, orgUsage() + "\n");
  EXPECT_EQ(env.run({"org", "zap"}).err, "quarro: unknown org command \"zap\"\n" + orgUsage() + "\n");
  // Registering a route again replaces its earlier reply, which is how the tests change the
  // server's state midway.
  env.fake().route("GET", "/v1/orgs", jsonReply({{"orgs", json::array()}}));
  auto none = env.run({"org"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "quarro: this account is in no organization\n");
}

TEST(Org, PeopleTablesForOwnersAndMembers) {
  OrgEnv env;
  auto p = env.run({"--org", "Acme Labs", "org", "people"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out,
            "NAME       EMAIL            ROLE    WORKSPACES\n"
            "Ada (you)  ada@example.com  owner   every workspace\n"
            "—          Bob@Example.com  member  lab\n"
            "Cy         —                member  none yet\n"
            "\n"
            "INVITED          ROLE    WORKSPACES       SENT BY            UNTIL\n"
            "dee@example.com  member  none yet         Ada through slack  2026-04-01\n"
            "eve@example.com  owner   every workspace  —                  2026-04-03\n");
  // Both organizations return the same people, so the path is what proves that --org was honoured.
  EXPECT_EQ(env.requests("GET", "/v1/orgs/o2/people").size(), 1u);

  // The reply still holds invitations; the tool leaves them out because the caller's role is
  // member.
  json member = people();
  member["role"] = "member";
  env.fake().route("GET", "/v1/orgs/*/people", jsonReply(member));
  auto m = env.run({"org", "people"});
  EXPECT_EQ(m.out.find("INVITED"), std::string::npos);
  EXPECT_EQ(m.err, "\nOnly an owner of Ada can invite people or change what they can use.\n");
  EXPECT_EQ(env.run({"org", "people", "x"}).err, "quarro: usage: quarro org people [--org <name>]\n");
}

TEST(Org, InviteRemoveRoleAccessAndTransfer) {
  OrgEnv env;
  const std::string usage = "usage: quarro org invite <email> [--owner] [--workspace <name>]...";
  EXPECT_EQ(env.run({"org", "invite", "a@x", "--owner", "-w", "lab"}).err,
            "quarro: an owner can use every workspace; --workspace is for a member\n");
  EXPECT_EQ(env.run({"org", "invite", "a@x", "b@x"}).err, "quarro: " + usage + "\n");
  EXPECT_EQ(env.run({"org", "invite", "a@x", "--bogus"}).err,
            "quarro: unknown flag \"--bogus\"\n" + usage + "\n");
  // The bad command lines above must fail before anything is sent.
  EXPECT_TRUE(env.requests("POST", "/v1/orgs/o1/invitations").empty());

  env.fake().route(
      "POST", "/v1/orgs/*/invitations",
      jsonReply({{"email", "new@x"}, {"role", "member"}, {"expires_at", "2026-05-01T00:00:00Z"}}));
  // The empty argument is skipped, and --workspace= and -w feed the same list. Ids go out in the
  // order given with repeats kept: lab, den, lab becomes w1, w2, w1.
  auto i =
      env.run({"--org", "o2", "org", "invite", "", "new@x", "--workspace=lab", "-w", "den", "-w", "lab"});
  EXPECT_EQ(i.status, 0) << i.err;
  EXPECT_EQ(json::parse(env.requests("POST", "/v1/orgs/o2/invitations").back().body),
            json({{"email", "new@x"}, {"role", "member"}, {"workspace_ids", {"w1", "w2", "w1"}}}));
  // The sentence is built from the reply, which names no workspaces, and not from the three that
  // were requested.
  EXPECT_EQ(i.out, "Invited new@x to Acme Labs as a member, with no workspace yet.\n");
  EXPECT_EQ(i.err,
            "The link in their mail works until 2026-05-01, and only for a sign-in with that email.\n");
  // The workspace called mine exists, but in o1, so the lookup must stay within the chosen
  // organization.
  EXPECT_EQ(env.run({"--org", "o2", "org", "invite", "n@x", "-w", "mine"}).err,
            "quarro: Acme Labs has no workspace called \"mine\"\n");

  env.fake().route("DELETE", "/v1/orgs/*/people/*", Reply{204, {}, ""});
  // The email is trimmed and compared without case, then resolved to the sub s2 for the request
  // path. The message falls back to the stored email because this person has no name.
  auto r = env.run({"org", "remove", " bob@example.COM "});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Bob@Example.com is no longer in Ada.\n");
  EXPECT_EQ(env.requests("DELETE", "/v1/orgs/o1/people/s2").size(), 1u);
  EXPECT_EQ(env.run({"org", "remove", "zed@x"}).err,
            "quarro: nobody in Ada has the email zed@x — `quarro org people` lists who is\n");

  env.fake().route("PUT", "/v1/orgs/*/people/*/role", Reply{204, {}, ""});
  auto ro = env.run({"org", "role", "bob@example.com", "member"});
  EXPECT_EQ(ro.out, "Bob@Example.com is a member of Ada now, and keeps every workspace they could use.\n");
  EXPECT_EQ(ro.err, "Take one away with `quarro org access Bob@Example.com --remove <workspace>`.\n");
  // Unlike emails, the role word has to match exactly, so "Owner" gets the usage line.
  EXPECT_EQ(env.run({"org", "role", "bob@example.com", "Owner"}).err,
            "quarro: usage: quarro org role <email> owner|member\n");

  env.fake().route("PUT", "/v1/orgs/*/people/*/workspaces", Reply{204, {}, ""});
  // The request carries the whole resulting set, not the changes. Bob starts with w1; adding w2
  // and w1 and then removing w1 leaves only w2.
  auto a = env.run(
      {"--org", "o2", "org", "access", "bob@example.com", "--add", "den", "--add", "lab", "--remove", "lab"});
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(json::parse(env.requests("PUT", "/v1/orgs/o2/people/s2/workspaces").back().body),
            json({{"workspace_ids", {"w2"}}}));
  EXPECT_EQ(a.out, "Bob@Example.com can use den in Acme Labs now.\n");
  EXPECT_NE(a.err.find("From a workspace taken away"), std::string::npos);
  EXPECT_EQ(
      env.run({"org", "access", "ada@example.com", "--add", "lab"}).err,
      "quarro: Ada is an owner of Ada and can use every workspace; `quarro org role ada@example.com member` "
      "makes them a member first\n");
  EXPECT_EQ(env.run({"org", "access", "bob@example.com"}).err,
            "quarro: usage: quarro org access <email> --add|--remove <workspace>\n");

  // With two owned organizations and neither --org nor a saved choice, the command refuses instead
  // of falling back to the default. The saved choice made below is enough to settle it.
  EXPECT_EQ(env.run({"org", "transfer", "bob@example.com"}).err,
            "quarro: you own several organizations (Ada, Acme Labs) — name the one to transfer with --org "
            "<name>\n");
  env.fake().route("POST", "/v1/orgs/*/transfer", Reply{204, {}, ""});
  ASSERT_EQ(env.run({"org", "use", "Acme Labs"}).status, 0);
  auto t = env.run({"org", "transfer", "bob@example.com"});
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(json::parse(env.requests("POST", "/v1/orgs/o2/transfer").back().body), json({{"to", "s2"}}));
  EXPECT_EQ(t.out, "Bob@Example.com owns Acme Labs now. You are a member and keep every workspace it has.\n");
}

TEST(Org, TransferOfYourOwnOrganization) {
  OrgEnv env;
  ASSERT_EQ(env.run({"org", "use", "Acme Labs"}).status, 0);
  json mine = orgs();
  // Moves the signup flag from Ada to Acme Labs, so the organization being given away is the
  // caller's own.
  mine["orgs"][1]["signup"] = true;
  mine["orgs"][0]["signup"] = false;
  env.fake().route("GET", "/v1/orgs", jsonReply(mine));
  // The handler swaps the organization list before it answers, so when the tool reads the list
  // again after the transfer it finds the caller as a member of Acme Labs and o1 as their own
  // under a new name. That name appears only in this second list, so the output below proves the
  // reread.
  env.fake().route("POST", "/v1/orgs/*/transfer", [&env](const quarro::testing::RecordedRequest&) {
    json after = orgs();
    after["orgs"][0]["name"] = "Ada's new";
    after["orgs"][1]["role"] = "member";
    env.fake().route("GET", "/v1/orgs", jsonReply(after));
    return Reply{204, {}, ""};
  });
  auto t = env.run({"org", "transfer", "bob@example.com"});
  EXPECT_EQ(t.status, 0) << t.err;
  // The saved choice pointed at the organization just given away; dropping it puts the default,
  // o1, back in use.
  EXPECT_FALSE(fs::exists(env.prefPath()));
  EXPECT_EQ(t.out,
            "Bob@Example.com owns Acme Labs now. You are a member and keep every workspace it has.\n"
            "Your own organization is Ada's new now, new and empty, and this computer uses it.\n");
  EXPECT_EQ(
      t.err,
      "The card it pays with stays until the new owner replaces it, and only an owner can give it back.\n");
}

}  // namespace
}  // namespace quarro::cli
