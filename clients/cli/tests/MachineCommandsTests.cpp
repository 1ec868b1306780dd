// The machine commands against the fake orchestrator.
#include <gtest/gtest.h>

#include "commands/MachineCommands.hpp"
#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

using namespace testing::names;

// The name doubles as the slug, so an empty name leaves both empty and the id is what remains to
// call the workspace by.
json ws(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"slug", name}, {"status", "running"}, {"region", "us-east-1"}};
}

// One size is available and one is not, so the size table shows both kinds of row. The storage
// price is a fraction of a cent per GB, which checks that it is not rounded to whole cents.
json catalog() {
  return {{"sizes",
           {{{"id", "48x64"},
             {"gpu", "G48L"},
             {"vram_label", "48 GB"},
             {"ram_label", "64 GB"},
             {"hourly_cents", 150},
             {"available", true}},
            {{"id", "8x16"},
             {"gpu", "G8"},
             {"vram_label", "16 GB"},
             {"ram_label", "16 GB"},
             {"hourly_cents", 35},
             {"available", false}}}},
          {"storage_cents_per_gb_month", 4.5}};
}

// Each test starts signed in with one workspace, which lets commands leave its name out. A test
// that needs something else calls workspaces, machines or route again, and the later reply
// replaces the one set here.
struct MachineEnv : ToolEnv {
  MachineEnv() {
    signIn();
    workspaces({ws("w1", "lab")});
    fake().route("GET", "/v1/catalog", jsonReply(catalog()));
  }
};

TEST(Machine, ListWithNotes) {
  MachineEnv env;
  // The waiting note prints a local clock time, so the zone is pinned to make 13:45Z come out as
  // 13:45 on any computer.
  env.env["TZ"] = "UTC";
  // Machines b and c share a status and a reason, but c also has wait_until. That field is what
  // moves c from the "did not start" note to the "is waiting" note. Their missing home_used_gb
  // reads as 0 GB, and c has a version without a state, so it shows a bare v2.
  json list = {
      {"machines",
       {{{"machine",
          {{"name", "a"},
           {"status", "running"},
           {"size_id", "48x64"},
           {"home_used_gb", 12},
           {"env_version", 3}}},
         {"env_state", "current"},
         {"ssh", {{"hostname", "a.lab.test"}}}},
        {{"machine",
          {{"name", "b"}, {"status", "no_capacity"}, {"size_id", "8x16"}, {"no_capacity_reason", "quota"}}}},
        {{"machine",
          {{"name", "c"},
           {"status", "no_capacity"},
           {"size_id", "8x16"},
           {"no_capacity_reason", "quota"},
           {"env_version", 2}}},
         {"wait_until", "2030-01-01T13:45:00Z"}}}},
      {"limit", 5}};
  env.fake().route("GET", "/v1/workspaces/w1/machines", jsonReply(list));
  auto r = env.run({"machine", "list", "-x"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The table goes to standard output and the notes to standard error, so a script can read the
  // rows without the prose.
  EXPECT_EQ(r.out,
            "NAME  STATUS       SIZE   DISK        ENV           SSH\n"
            "a     running      48x64  12 GB used  v3 (current)  a.lab.test\n"
            "b     no_capacity  8x16   0 GB used   —             —\n"
            "c     no_capacity  8x16   0 GB used   v2            —\n");
  // The count comes first, then the waiting machine, then the refused one, although b stands
  // before c in the reply.
  EXPECT_EQ(r.err,
            "\n3 of 5 machines.\n"
            "\nc is waiting for a GPU: none of its size is free right now. Quarro keeps trying\nuntil 13:45, "
            "and it "
            "bills only once it starts. `quarro machine resume c`\ntries now; `quarro machine pause c` stops "
            "trying.\n"
            "\nb did not start: Quarro is at its limit for machines running at once.\nNothing was started "
            "and nothing "
            "was charged. A smaller size may fit, and\npausing a machine frees room.\n");
  env.machines("w1", {});
  auto e = env.run({"machine", "list"});
  // With no machines not even the header is printed, so standard output stays empty for a script.
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "No machines attached to lab. Add one with `quarro machine add <name> --size <cell>`.\n");
  // A workspace without a name is named by its id.
  env.workspaces({ws("w9", "")});
  env.machines("w9", {});
  EXPECT_EQ(env.run({"machine", "list"}).err,
            "No machines attached to w9. Add one with `quarro machine add <name> --size <cell>`.\n");
}

TEST(Machine, SeveralWorkspacesNeedAName) {
  MachineEnv env;
  env.workspaces({ws("w1", "lab"), ws("w2", "den")});
  EXPECT_EQ(env.run({"machine", "list"}).err, "quarro: several workspaces — name the one you mean\n");
  EXPECT_EQ(env.run({"machine", "sizes"}).err, "quarro: several workspaces — name the one you mean\n");
  // The ambiguity is settled before any machine is looked up, so no request goes out for a guessed
  // workspace.
  EXPECT_TRUE(env.requests("GET", "/v1/workspaces/w1/machines").empty());
  env.fake().route("GET", "/v1/spend/estimate", jsonReply({{"size_id", "48x64"}, {"storage_gb", 50}}));
  env.fake().route("GET", "/v1/orgs", jsonReply({{"orgs", json::array()}}));
  // A quote does not need a workspace, so the two that stop the list do not stop it. The size is
  // still found after --disk and its value, and the extra word is no error.
  auto q = env.run({"machine", "quote", "--disk", "50", "48x64", "extra"});
  EXPECT_EQ(q.status, 0) << q.err;
  // The estimate above carries no prices, and the missing amounts print as $0.00 instead of
  // failing the command.
  EXPECT_EQ(q.out,
            "48x64 with a 50 GB disk: $0.00 an hour, $0.00 a day.\nBilled by the minute, with no minimum: "
            "delete it "
            "after two minutes and it costs two minutes.\n");
}

TEST(Machine, SizesAddLifecycleDiskAndRemove) {
  MachineEnv env;
  auto s = env.run({"machine", "sizes"});
  // The spaces at the line ends are part of the expected text: the price column is padded even
  // where no availability remark follows.
  EXPECT_EQ(s.out,
            "SIZE   GPU   VRAM   RAM    PER HOUR  \n"
            "48x64  G48L  48 GB  64 GB  $1.50     \n"
            "8x16   G8    16 GB  16 GB  $0.35     no capacity just now\n");
  EXPECT_EQ(s.err, "\nDisk: no size to choose. It grows itself, and bills $0.045 per GB of what is on it.\n");

  // The estimate is refused here, so the price shown by add has to come from the catalog: 150
  // cents gives $1.50 an hour. The refusal does not stop the machine from being created.
  env.fake().route("GET", "/v1/spend/estimate", jsonReply({{"error", "owners only"}}, 403));
  env.fake().route("POST", "/v1/workspaces/w1/machines",
                   jsonReply({{"machine", {{"name", "train"}, {"size_id", "48x64"}}}}));
  auto a = env.run({"machine", "add", "train", "--disk", "200", "--size", "48x64", "lab"});
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.err, "48x64 costs $1.50 an hour while it runs, billed by the minute to the organization.\n");
  EXPECT_EQ(a.out,
            "train is starting — G48L, 48 GB VRAM, 64 GB RAM.\nWatch it with `quarro machine list`; it "
            "answers on SSH "
            "once it is running.\n");
  // The disk size is absent from the creation request. It goes to the estimate, as the query below
  // shows.
  EXPECT_EQ(json::parse(env.requests("POST", "/v1/workspaces/w1/machines").back().body),
            json({{"name", "train"}, {"size_id", "48x64"}}));
  EXPECT_EQ(env.requests("GET", "/v1/spend/estimate").back().query, "size=48x64&disk=200");

  // These cases fix which complaint wins when a command line has several faults. The one with
  // --disk x1 also lacks --size, yet the bad number is what gets reported.
  struct Usage {
    std::vector<std::string> args;
    std::string err;
  } usages[] = {
      {{"machine"}, "usage: quarro machine <list|sizes|quote|add|disk|pause|resume|rm> …"},
      {{"machine", "zap"}, "unknown machine command \"zap\""},
      {{"machine", "add", "--size", "48x64", "train"},
       "the machine's name comes first: quarro machine add <name> --size <cell>"},
      {{"machine", "add", "train"}, "--size is required; `quarro machine sizes` lists the cells"},
      {{"machine", "add", "train", "--size"},
       "--size needs a cell, e.g. --size 48x64 (quarro machine sizes)"},
      {{"machine", "add", "train", "--disk", "x1"}, "--disk takes a whole number of GB, not \"x1\""},
      {{"machine", "quote"}, "usage: quarro machine quote <cell>; `quarro machine sizes` lists the cells"},
      {{"machine", "quote", "a", "--disk"}, "--disk needs a size in GB"},
      {{"machine", "pause"}, "usage: quarro machine pause <name> [workspace]"},
      {{"machine", "rm"}, "usage: quarro machine rm <name> [workspace]"},
      {{"machine", "disk"}, "usage: quarro machine disk <name> [workspace]"},
  };
  for (const auto& u : usages) EXPECT_EQ(env.run(u.args).err, "quarro: " + u.err + "\n");

  // These actions answer 204 with no body, so the commands must count an empty reply as success
  // and not try to parse it.
  env.fake().route("POST", "/v1/workspaces/w1/machines/train/pause", Reply{204, {}, ""});
  env.fake().route("POST", "/v1/workspaces/w1/machines/train/resume", Reply{204, {}, ""});
  env.fake().route("DELETE", "/v1/workspaces/w1/machines/train", Reply{204, {}, ""});
  EXPECT_EQ(env.run({"machine", "pause", "train"}).out,
            "train is stopping. Its disk is kept, so what is installed on it is there tomorrow.\n");
  EXPECT_EQ(env.run({"machine", "resume", "train"}).out, "train is starting again.\n");
  EXPECT_EQ(
      env.run({"machine", "rm", "train"}).out,
      "train is gone, and so is its disk — anything installed on it that was never promoted went with it.\n");
  // The disk command looks the name up in the machine list, so an empty list is enough to make the
  // name unknown.
  env.machines("w1", {});
  EXPECT_EQ(env.run({"machine", "disk", "ghost"}).err,
            "quarro: no machine called \"ghost\" in this workspace\n");
}

// The first id would split into a path, a query and a fragment, and the second would climb out of
// its folder if sent as written. The third has only characters that need no escaping and must
// arrive unchanged.
TEST(Machine, IdsFromTheServiceStayOnePathSegment) {
  struct Case {
    std::string id, segment;
  } cases[] = {{"a/b?c#d", "a%2Fb%3Fc%23d"}, {"..", "%2E%2E"}, {"w-1_x.y~z", "w-1_x.y~z"}};
  for (const auto& c : cases) {
    // A fresh environment for each id keeps the recorded requests of one case out of the next.
    MachineEnv env;
    env.workspaces({ws(c.id, "lab")});
    // Two commands also carry awkward names of their own, m/../x and j?1. Results are not checked,
    // because what matters is the request targets that were recorded.
    for (const auto& words : std::vector<std::vector<std::string>>{{"machine", "list"},
                                                                   {"machine", "pause", "m/../x"},
                                                                   {"job", "list"},
                                                                   {"job", "cancel", "j?1"},
                                                                   {"env", "list"},
                                                                   {"apps", "list"},
                                                                   {"invoices", "lab"}}) {
      env.run(words);
    }
    int scoped = 0;
    for (const auto& r : env.fake().requests()) {
      if (!r.target.starts_with("/v1/workspaces/") && !r.target.starts_with("/v1/workstations/")) continue;
      if (r.target == "/v1/workstations") continue;
      ++scoped;
      // Searching from index 4 skips the slashes around v1 and finds the one after the collection
      // name. For /v1/workspaces/w-1_x.y~z/machines that is index 14, so the tail is
      // w-1_x.y~z/machines.
      auto tail = r.target.substr(r.target.find('/', 4) + 1);
      // The escaped id must be followed by a slash or by nothing, which proves it filled exactly
      // one segment.
      EXPECT_TRUE(tail.starts_with(c.segment + "/") || tail == c.segment) << r.target;
      EXPECT_EQ(r.target.find('#'), std::string::npos) << r.target;
      EXPECT_EQ(r.target.find("/../"), std::string::npos) << r.target;
      // An unescaped question mark in the job id j?1 would show up here as the start of a query.
      EXPECT_EQ(r.target.find("?1"), std::string::npos) << r.target;
    }
    // Without this floor the loop would pass even if no command had sent a request for the
    // workspace.
    EXPECT_GE(scoped, 5) << c.id;
  }
}

}  // namespace
}  // namespace quarro::cli
