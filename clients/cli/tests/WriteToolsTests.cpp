// The MCP write tools and the application, invoice and budget tools against the fake orchestrator.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

using namespace testing::names;

// GoogleTest builds a new fixture for each test, so routes, recorded requests and changes to
// `workspace` never carry over from one test to the next.
class McpWrite : public ::testing::Test {
 protected:
  // The domain lets a workspace be named by its host, as in "LAB.ws.example" in the invitation
  // test. The single workspace lets the other tests leave the workspace argument out.
  void SetUp() override {
    env.signIn();
    env.env["QUARRO_WORKSPACE_DOMAIN"] = "ws.example";
    one(workspace);
  }
  // Replaces the whole list, so the account has exactly this workspace. Changing a local copy of
  // the JSON has no effect on the tools until it is handed over here.
  void one(const json& w) { env.workspaces({w}); }

  // Each call is a full run of `mcp` that gets one request line and then the end of its input.
  // Nothing is remembered in the tool between calls; what lasts is the fake server's routes and
  // its record of requests. The return value is the "result" object, for refusals too.
  json call(const std::string& name, const json& args = json::object()) {
    json req = {{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "tools/call"},
                {"params", {{"name", name}, {"arguments", args}}}};
    auto res = env.run({"mcp"}, ToolOptions{.stdinText = req.dump() + "\n"});
    std::istringstream in(res.out);
    std::string line;
    std::getline(in, line);
    // With exceptions turned off, bad JSON comes back as a discarded value, so the failure message
    // can show what the tool really printed.
    auto parsed = json::parse(line, nullptr, false);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one. The same holds in lastBody.
    EXPECT_FALSE(parsed.is_discarded()) << res.out << res.err;
    return parsed.is_discarded() ? json() : parsed["result"];
  }
  // Reads the first content block. Refusals put their message in the same place, so this serves
  // for both outcomes.
  static std::string text(const json& r) { return r["content"][0]["text"]; }
  // Takes the newest matching request, so a test that sends to the same path twice should look
  // after each call. A path that was never requested fails here instead of reading past an empty
  // list.
  json lastBody(const std::string& method, const std::string& path) {
    auto reqs = env.requests(method, path);
    EXPECT_FALSE(reqs.empty()) << method << " " << path;
    return reqs.empty() ? json() : json::parse(reqs.back().body);
  }

  // Paused, and owned by organization o1. Tests that need another state copy this and change a
  // field.
  json workspace = {{"id", "w1"},         {"name", "Box"},         {"slug", "box"},
                    {"status", "paused"}, {"region", "us-east-1"}, {"org", {{"id", "o1"}, {"name", "Acme"}}}};
  ToolEnv env;
};

TEST_F(McpWrite, WorkspaceLifecycle) {
  // The account owns Acme but is only a member of Lab. No organization is named in the call, and
  // the workspace goes to Acme.
  env.fake().route("GET", "/v1/orgs",
                   jsonReply({{"orgs",
                               {{{"id", "o1"}, {"name", "Acme"}, {"role", "owner"}},
                                {{"id", "o2"}, {"name", "Lab"}, {"role", "member"}}}}}));
  env.fake().route("POST", "/v1/workspaces",
                   jsonReply({{"workstation", {{"id", "w9"}, {"name", "New"}, {"status", "pending_payment"}}},
                              {"id", "w9"},
                              {"name", "New"},
                              {"status", "pending_payment"}}));
  // A new workspace waits for payment, so the answer has to say that nothing is running or billed,
  // and give the checkout address built from the new id, w9.
  auto r = call("quarro_create_workspace", {{"name", " New "}});
  EXPECT_EQ(
      text(r),
      "New exists and is not running: nothing has started and nothing is billing yet.\nPayment is set up "
      "in a browser, at https://web.example/dashboard/checkout/w9 — opening it is the whole of it for an "
      "account that already pays.\n");
  EXPECT_EQ(r["structuredContent"]["state"], "pending_payment");
  EXPECT_EQ(r["structuredContent"]["organization"], "Acme");
  // The organization is sent by its id, while the answer above shows its name.
  EXPECT_EQ(lastBody("POST", "/v1/workspaces")["org_id"], "o1");

  // Pausing a paused workspace sends nothing and still names what runs.
  env.machines("w1", {{{"machine", {{"name", "a"}, {"status", "running"}}}},
                      {{"machine", {{"name", "b"}, {"status", "provisioning"}}}},
                      {{"machine", {{"name", "c"}, {"status", "running"}}}}});
  r = call("quarro_pause_workspace");
  // Machine b is still provisioning, yet it is counted with a and c, since it bills as well. The
  // text has to say this because pausing a workspace leaves its machines alone.
  EXPECT_EQ(text(r),
            "Box is already paused.\nIts machines were not touched: a, b and c are still running and still "
            "billing. Stopping one is quarro_pause_machine.\n");
  EXPECT_TRUE(env.requests("POST", "/v1/workspaces/w1/pause").empty());

  // Resuming a workspace the service stopped is refused without a wake.
  json stopped = workspace;
  // The status stays "paused"; the stop reason alone is what makes the resume a refusal.
  stopped["stop_reason"] = "credit";
  one(stopped);
  r = call("quarro_resume_workspace");
  EXPECT_EQ(r["isError"], true);
  // This has to be checked before the successful resume below, which records a wake on the same
  // path.
  EXPECT_TRUE(env.requests("POST", "/v1/workstations/w1/wake").empty());

  one(workspace);
  // The wake goes to a path under /v1/workstations, while the pause checked above is under
  // /v1/workspaces. An empty 204 is enough of an answer.
  env.fake().route("POST", "/v1/workstations/w1/wake", Reply{204, {}, ""});
  r = call("quarro_resume_workspace");
  EXPECT_EQ(text(r),
            "Box is starting, and bills from the minute it runs. It takes a couple of minutes to come up.\n");
  // The state is the one asked for, not one observed: the text says that coming up takes a couple
  // of minutes.
  EXPECT_EQ(r["structuredContent"]["state"], "running");

  json unpaid = workspace;
  // A workspace that was never paid for can't be paused. The answer is the way to finish paying,
  // with w1 in the address.
  unpaid["status"] = "pending_payment";
  one(unpaid);
  EXPECT_EQ(text(call("quarro_pause_workspace")),
            "Box has never started: it is waiting for payment, which is finished in a browser at "
            "https://web.example/dashboard/checkout/w1");
}

TEST_F(McpWrite, MachinesAndEnvironments) {
  env.machines("w1", {{{"machine", {{"name", "gpu-1"}, {"status", "running"}}}}});
  // Even with a single machine the tool doesn't guess which one to stop; it lists what there is.
  EXPECT_EQ(text(call("quarro_pause_machine")), "name the machine: Box has gpu-1");
  env.fake().route("POST", "/v1/workspaces/w1/machines/gpu-1/pause", Reply{204, {}, ""});
  auto r = call("quarro_pause_machine", {{"machine", "gpu-1"}});
  // The object is compared whole, so an added or missing field fails the test. Its message repeats
  // the prose exactly.
  EXPECT_EQ(r["structuredContent"], json({{"action", "pause_machine"},
                                          {"workspace", "Box"},
                                          {"machine", "gpu-1"},
                                          {"state", "paused"},
                                          {"message", text(r)}}));

  // The estimate is refused: the catalogue's rate line is the quote, and the attach still succeeds.
  env.fake().route("POST", "/v1/workspaces/w1/machines",
                   jsonReply({{"machine", {{"name", "gpu-2"}, {"size_id", "24x32"}, {"storage_gb", 100}}}}));
  // The price estimate is open to owners only. Its refusal must not fail the attach, so the rate
  // has to come from the catalog below.
  env.fake().route("GET", "/v1/spend/estimate", jsonReply({{"error", "owners only"}}, 403));
  env.fake().route("GET", "/v1/catalog",
                   jsonReply({{"base", {{"id", "base"}, {"hourly_cents", 12}}},
                              {"sizes", {{{"id", "24x32"}, {"hourly_cents", 89}, {"available", true}}}}}));
  r = call("quarro_attach_machine", {{"name", "gpu-2"}, {"size", "24x32"}});
  // The comparison stops at "costs ", which leaves the wording and the sum of the quote free to
  // change.
  EXPECT_TRUE(text(r).starts_with(
      "gpu-2 is starting on 24x32 in Box. It takes a couple of minutes to come up.\n24x32 "
      "costs "))
      << text(r);
  EXPECT_EQ(r["structuredContent"]["state"], "provisioning");

  // Versions count from 1, so 0 is treated as no version given.
  EXPECT_EQ(text(call("quarro_describe_environment", {{"version", 0}})),
            "say which environment version to describe, by its number");
  env.fake().route("PATCH", "/v1/workspaces/w1/environment/3",
                   jsonReply({{"version", 3}, {"description", ""}}));
  r = call("quarro_describe_environment", {{"version", 3}, {"description", ""}});
  EXPECT_EQ(text(r), "Environment v3 of Box has no description now.\n");
  // An empty description is a real value that clears the old one. It has to be sent as "", since
  // leaving it out would change nothing.
  EXPECT_EQ(lastBody("PATCH", "/v1/workspaces/w1/environment/3"), json({{"description", ""}}));
  // The number sits at version.version in this reply, while the PATCH reply above has it at the
  // top level. The answer's v4 comes from the nested one.
  env.fake().route("POST", "/v1/workspaces/w1/environment",
                   jsonReply({{"version", {{"version", 4}}}, {"description", "torch 2.5"}}));
  r = call("quarro_promote_environment", {{"description", "torch 2.5"}});
  EXPECT_EQ(
      text(r),
      "Saving what is installed on Box as environment v4. Machines attached after the snapshot finishes "
      "start from it; ones already running keep the version they started with.\nIt is saved with the "
      "description: torch 2.5\n");
  // Saving goes on after the call returns, and the answer claims no state for it.
  EXPECT_FALSE(r["structuredContent"].contains("state"));
}

TEST_F(McpWrite, Applications) {
  // PyTorch has no download size here, so the catalog line at the end of the answer lists it with
  // its id alone.
  env.fake().route("GET", "/v1/catalog/apps",
                   jsonReply({{"apps",
                               {{{"id", "comfyui"}, {"name", "ComfyUI"}, {"download", "4 GB"}},
                                {{"id", "torch"}, {"name", "PyTorch"}}}}}));
  // One reply that fills every part of the answer. Operation op1 appears both as the current one
  // and in the list, and must be told once, so only op2 counts as queued. Its 500 bytes round down
  // to nothing and are given as "under 1 MB". The setup object has no third step, which therefore
  // reads "not yet".
  env.fake().route(
      "GET", "/v1/workspaces/w1/applications",
      jsonReply(
          {{"rows",
            {{{"id", "torch"},
              {"name", "PyTorch"},
              {"state", "saved"},
              {"installed", "2.5"},
              {"saved_in", 3}},
             {{"id", "comfyui"}, {"name", "ComfyUI"}, {"state", "queued"}, {"after", "torch"}}}},
           {"operation",
            {{"id", "op1"},
             {"verb", "remove"},
             {"status", "running"},
             {"apps", {"comfyui"}},
             {"plan", {"comfyui"}},
             {"current", "comfyui"}}},
           {"operations",
            {{{"id", "op1"},
              {"verb", "remove"},
              {"status", "running"},
              {"plan", {"comfyui"}},
              {"current", "comfyui"}},
             {{"id", "op2"}, {"verb", "install"}, {"plan", {"torch", "comfyui"}}, {"download_bytes", 500}}}},
           {"last_operation", {{"id", "op0"}, {"verb", "update"}, {"status", "failed"}, {"plan", {"torch"}}}},
           {"current_version", 3},
           {"unsaved", {"comfyui"}},
           {"setup", {{"apps_installed", true}, {"snapshot_saved", true}}},
           {"capable", true}}));
  // The blank lines at the end are dropped first, and then the last 2000 of the 5000 characters
  // are kept behind an ellipsis. The failed operation's log is fetched by its own id, op0.
  env.fake().route("GET", "/v1/workspaces/w1/applications/operations/op0",
                   jsonReply({{"id", "op0"}, {"log_tail", std::string(5000, 'x') + "\n\n"}}));
  auto r = call("quarro_applications");
  ASSERT_EQ(r["isError"], false) << r;
  EXPECT_EQ(
      text(r),
      "Applications on Box:\n"
      "  PyTorch 2.5 — in snapshot v3\n"
      "  ComfyUI — next, after PyTorch\n"
      "Removing now: ComfyUI. It is on ComfyUI.\n"
      "Queued after it: PyTorch, then ComfyUI, about under 1 MB to download.\n"
      "The last update, of PyTorch, failed.\n"
      "The end of its output:\n…" +
          std::string(2000, 'x') +
          "\n"
          "ComfyUI is not in v3. A machine starts from a snapshot, so save the workspace with "
          "quarro_promote_environment or the next machine will not have it.\n"
          "Getting started: install apps — done; save a snapshot — done; start a machine from it — not yet.\n"
          "The catalog, by the ids quarro_install_applications takes: ComfyUI (comfyui, ~4 GB), PyTorch "
          "(torch).\n");
  // The structured form is much shorter than the prose: each application keeps its id, name and
  // state, and the running operation becomes one string. Log, queue and setup steps are in the
  // text only.
  EXPECT_EQ(
      r["structuredContent"],
      json::parse(
          R"({"workspace":"Box","applications":[{"id":"torch","name":"PyTorch","state":"saved"},{"id":"comfyui","name":"ComfyUI","state":"queued"}],"unsaved":["comfyui"],"current_version":3,"operation":"remove comfyui: running"})"));

  // While an operation runs, waiting for the applications says what it is on.
  r = call("quarro_wait", {{"for", "applications"}, {"seconds", 1}});
  // The wait lasts one second and the fake never changes its answer, so it ends with the removal
  // still going. That is a normal result with done set to false, not an error.
  EXPECT_TRUE(text(r).starts_with("Still removing ComfyUI on Box, on ComfyUI now.\nTo keep waiting"))
      << text(r);
  EXPECT_EQ(r["structuredContent"]["done"], false);

  EXPECT_EQ(text(call("quarro_install_applications", {{"apps", json::array()}})),
            "name at least one application, by the ids quarro_applications lists");
  // Shows that the empty list was refused before anything was sent. It has to come before the
  // install below, which posts to this path.
  EXPECT_TRUE(env.requests("POST", "/v1/workspaces/w1/applications/operations").empty());
  // The sizes are decimal: 4,200,000,000 bytes is told as 4.2 GB.
  env.fake().route("POST", "/v1/workspaces/w1/applications/operations",
                   jsonReply({{"id", "op3"},
                              {"verb", "install"},
                              {"status", "queued"},
                              {"plan", {"torch", "comfyui"}},
                              {"download_bytes", 4'200'000'000}}));
  r = call("quarro_install_applications", {{"apps", {"comfyui"}}});
  // Only comfyui was asked for. PyTorch is in the text because the service's plan adds it, and the
  // order is the plan's order, so the answer describes what will really be installed.
  EXPECT_EQ(
      text(r),
      "Installing PyTorch, then ComfyUI on Box, about 4.2 GB to download. It takes a few minutes and "
      "carries on whether or not this conversation does; quarro_applications says where it is.\nA machine "
      "starts from a snapshot, so once it finishes save the workspace with quarro_promote_environment, "
      "or machines started afterwards will not have them.\n");
  auto body = lastBody("POST", "/v1/workspaces/w1/applications/operations");
  EXPECT_EQ(body["verb"], "install");
  EXPECT_EQ(r["structuredContent"]["state"], "queued");
}

TEST_F(McpWrite, InvoicesAndBudget) {
  // A 501 means the service can't split invoices by workspace. The tool turns it into an
  // explanation with the same fields as a full answer, only empty and with split set to false.
  env.fake().route("GET", "/v1/workspaces/w1/billing", jsonReply({{"error", "not yet"}}, 501));
  auto r = call("quarro_invoices");
  EXPECT_EQ(
      text(r),
      "Invoices are not split by workspace yet: each monthly invoice covers the whole account, and they "
      "are on the billing page at https://web.example/dashboard/billing. quarro_spend says what this "
      "month has come to, and quarro_set_budget sets the account's budget.");
  EXPECT_EQ(
      r["structuredContent"],
      json::parse(
          R"({"workspace":"Box","split":false,"spent_cents":0,"budget_cents":0,"lines":[],"invoices":[]})"));

  // The two lines, 1200 and 5 cents, add up to the 1205 spent. The first invoice's period starts
  // at midnight UTC on the first of a month, so reading it in a time zone further west would name
  // the month before. The second invoice lacks number, period and link, and its line leaves those
  // parts out.
  json bill = {{"role", "owner"},
               {"spent_cents", 1205},
               {"budget", {{"cap_cents", 5000}}},
               {"lines",
                {{{"label", "Machines"}, {"sublabel", "12 hours"}, {"cents", 1200}},
                 {{"label", "Disk"}, {"cents", 5}}}},
               {"payer", {{"label", "Acme"}, {"card", {{"brand", "visa"}, {"last4", "4242"}}}}},
               {"invoices",
                {{{"id", "in1"},
                  {"number", "A-1"},
                  {"period_start", 1788220800},
                  {"part_cents", 100},
                  {"total_cents", 900},
                  {"status", "paid"},
                  {"hosted_invoice_url", "https://pay/1"}},
                 {{"id", "in2"}, {"part_cents", 5}, {"total_cents", 100}, {"status", "open"}}}}};
  env.fake().route("GET", "/v1/workspaces/w1/billing", jsonReply(bill));
  r = call("quarro_invoices");
  std::string prose = text(r);
  // This check ends at the opening bracket and the next one starts after the card's brand, so how
  // the brand is written is left open.
  EXPECT_TRUE(prose.starts_with(
      "Box this period: $12.05 so far.\n  Machines — $12.00 (12 hours)\n  Disk — $0.05\nIts "
      "budget is $50.00 a month. It emails at 80% and when it is met, and it stops nothing.\n"
      "Billed to Acme ("))
      << prose;
  EXPECT_TRUE(prose.ends_with(
      " •••• 4242).\nIts part of each monthly invoice:\n  2026-09, invoice A-1, $1.00 of $9.00, "
      "paid — https://pay/1\n  $0.05 of $1.00, open\n"))
      << prose;
  // The structured month is the same text as in the prose, not the raw timestamp.
  EXPECT_EQ(r["structuredContent"]["invoices"][0]["month"], "2026-09");

  // The bill still carries the card and the invoices. The tool itself has to hold them back when
  // the role isn't owner.
  bill["role"] = "member";
  env.fake().route("GET", "/v1/workspaces/w1/billing", jsonReply(bill));
  EXPECT_TRUE(text(call("quarro_invoices"))
                  .ends_with("Paid by Acme. Only an owner sees the card, the invoices and the credit.\n"));

  // One workspace: its budget; when invoices are not split, the organization's spend cap.
  env.fake().route("PUT", "/v1/workspaces/w1/budget", Reply{204, {}, ""});
  // Dollars become whole cents by rounding. In floating point 19.99 times 100 is a little under
  // 1999, so cutting off the fraction would send 1998.
  r = call("quarro_set_budget", {{"monthly_usd", 19.99}});
  EXPECT_EQ(text(r),
            "The budget for Box is $19.99 a month. It emails at 80% of that and again when it is met, and it "
            "stops nothing: work in progress keeps running and nothing is refused.\n");
  EXPECT_EQ(lastBody("PUT", "/v1/workspaces/w1/budget"), json({{"cap_cents", 1999}}));
  // The same 501 that invoices get. Here it makes the tool fall back to the organization's spend
  // cap, a different path with a wider reach.
  env.fake().route("PUT", "/v1/workspaces/w1/budget", jsonReply({{"error", "later"}}, 501));
  env.fake().route("PUT", "/v1/billing/spend-cap", Reply{204, {}, ""});
  r = call("quarro_set_budget", {{"monthly_usd", 0}, {"workspace", "box"}});
  // Zero is not a budget of nothing but a way to switch the budget off.
  EXPECT_EQ(text(r), "The budget is off. Nothing was stopping anything before, and nothing is now.\n");
  // The cap covers the whole organization, so naming the workspace would be misleading, even
  // though the call gave one.
  EXPECT_FALSE(r["structuredContent"].contains("workspace"));
  EXPECT_EQ(env.requests("PUT", "/v1/billing/spend-cap").back().query, "org=o1");
}

TEST_F(McpWrite, BudgetBeyondWholeCentsIsRefused) {
  // The fake would accept a budget, so the refusals below can only come from the tool.
  env.fake().route("PUT", "/v1/workspaces/w1/budget", Reply{204, {}, ""});
  // In cents the third amount is 9223372036854775807, the largest signed 64-bit integer. A double
  // can't hold that and rounds it up to 2^63, one too many, so a limit check done carelessly in
  // floating point would let it through to an overflow.
  for (const char* amount : {"1e300", "-1e300", "92233720368547758.07"}) {
    // The request is put together as text so that each amount reaches the tool digit for digit,
    // without passing through a double here first.
    std::string line = std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)") +
                       R"({"name":"quarro_set_budget","arguments":{"monthly_usd":)" + amount + "}}}\n";
    auto res = env.run({"mcp"}, ToolOptions{.stdinText = line});
    auto r = json::parse(res.out.substr(0, res.out.find('\n')))["result"];
    EXPECT_EQ(r["isError"], true) << amount;
    EXPECT_EQ(text(r), "monthly_usd is too large to be a budget: say it in dollars a month") << amount;
  }
  // Counts no request at all for the three amounts. It has to stand before the next call, which
  // does send one and shows that an ordinary budget still works.
  EXPECT_TRUE(env.requests("PUT", "/v1/workspaces/w1/budget").empty());
  EXPECT_EQ(text(call("quarro_set_budget", {{"monthly_usd", 19.99}})),
            "The budget for Box is $19.99 a month. It emails at 80% of that and again when it is met, and it "
            "stops nothing: work in progress keeps running and nothing is refused.\n");
}

TEST_F(McpWrite, PeopleChanges) {
  env.fake().route("GET", "/v1/orgs",
                   jsonReply({{"orgs", {{{"id", "o1"}, {"name", "Acme"}, {"role", "owner"}}}}}));
  // Box and Lab belong to o1, Else to o2. All three are visible to the account, which makes Else a
  // fair test of a workspace from the wrong organization.
  env.workspaces({workspace,
                  {{"id", "w2"}, {"name", "Lab"}, {"slug", "lab"}, {"org", {{"id", "o1"}}}},
                  {{"id", "w3"}, {"name", "Else"}, {"org", {{"id", "o2"}}}}});
  // Cy has Box and nothing else; the access change below starts from this list. The "sub" is the
  // id that later requests use in place of the mail address.
  env.fake().route("GET", "/v1/orgs/o1/people",
                   jsonReply({{"role", "owner"},
                              {"people",
                               {{{"sub", "s2"},
                                 {"name", "Cy"},
                                 {"email", "cy@example.com"},
                                 {"role", "member"},
                                 {"workspaces", {{{"id", "w1"}, {"name", "Box"}}}}}}}}));
  env.fake().route("POST", "/v1/orgs/o1/invitations",
                   jsonReply({{"email", "dee@example.com"},
                              {"role", "member"},
                              {"expires_at", "2026-09-08T10:00:00Z"},
                              {"workspaces", {{{"id", "w2"}, {"name", "Lab"}}}}}));
  // The blanks around the address are trimmed, the host name finds Lab whatever its case, and the
  // workspace that is only a space is skipped.
  auto r = call("quarro_invite", {{"email", " dee@example.com "}, {"workspaces", {"LAB.ws.example", " "}}});
  EXPECT_EQ(text(r),
            "Invited dee@example.com to Acme as a member, with Lab.\nThe link in their mail works until "
            "2026-09-08, and only for a sign-in with that email. Every other owner is told who sent it.\n");
  // Names are turned into ids before sending, so the service sees w2 alone.
  EXPECT_EQ(lastBody("POST", "/v1/orgs/o1/invitations"),
            json({{"email", "dee@example.com"}, {"role", "member"}, {"workspace_ids", {"w2"}}}));
  // Else exists, but not in Acme, and the message says just that.
  EXPECT_EQ(text(call("quarro_invite", {{"email", "x@example.com"}, {"workspaces", {"Else"}}})),
            "Acme has no workspace called \"Else\"");

  env.fake().route("PUT", "/v1/orgs/o1/people/s2/workspaces", Reply{204, {}, ""});
  // Cy starts with w1. Adding lab and box gives w1 and w2, and taking Box away leaves w2: a
  // workspace named in both lists ends up removed. The address matches without regard to case.
  r = call("quarro_set_workspace_access",
           {{"email", "CY@example.com"}, {"add", {"lab", "box"}}, {"remove", {"Box"}}});
  EXPECT_EQ(
      text(r),
      "Cy can use Lab in Acme now.\nFrom a workspace taken away, their SSH keys leave its machines on the "
      "next check and the devices they paired stop connecting.\n");
  // The request carries the complete list that should remain, not the changes, so a workspace left
  // out of it is lost.
  EXPECT_EQ(lastBody("PUT", "/v1/orgs/o1/people/s2/workspaces"), json({{"workspace_ids", {"w2"}}}));
  EXPECT_EQ(text(call("quarro_set_workspace_access", {{"email", "cy@example.com"}})),
            "say which workspaces to give them (add) or take away (remove)");

  // The confirmation has to repeat the address of the new owner. A different one changes nothing
  // and is answered with the exact value to send after asking.
  EXPECT_TRUE(
      text(call("quarro_transfer_ownership", {{"email", "cy@example.com"}, {"confirm", "dee@example.com"}}))
          .ends_with("Ask the customer, then call again with confirm: \"cy@example.com\""));
  env.fake().route("POST", "/v1/orgs/o1/transfer", Reply{204, {}, ""});
  r = call("quarro_transfer_ownership", {{"email", "cy@example.com"}, {"confirm", "cy@example.com"}});
  EXPECT_EQ(r["structuredContent"]["state"], "transferred");
  // The new owner is sent as the id s2, looked up from the address in the people list.
  EXPECT_EQ(lastBody("POST", "/v1/orgs/o1/transfer"), json({{"to", "s2"}}));
}

}  // namespace
}  // namespace quarro::cli
