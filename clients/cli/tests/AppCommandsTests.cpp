// The apps and invoices commands against the fake orchestrator, and the wording helpers they share.
#include <gtest/gtest.h>

#include <atomic>

#include "commands/AppCommands.hpp"
#include "commands/InvoiceCommands.hpp"
#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

using namespace testing::names;

// Runs the apps and invoices commands against a fake server and compares their output, messages
// and exit status, and checks the wording helpers directly. AppsEnv signs in and serves the shared
// workspace and catalogue; a test then adds routes for the replies it needs. Several tests
// register the same method and path again and count on the later reply being served from then on.
// Tables and logs are expected on standard output, notes and progress on standard error.
json studio() {
  return {
      {"id", "w1"}, {"name", "studio"}, {"slug", "studio"}, {"status", "running"}, {"region", "us-east-1"}};
}

// The ghost entry has a category that is not in the list and no download key; the catalogue test
// expects it to be left out. Flux has an empty download text, which has to print as "-".
json catalog() {
  return {{"categories", {{{"id", "img"}, {"name", "Images"}}, {{"id", "llm"}, {"name", "Language"}}}},
          {"apps",
           {{{"id", "comfyui"},
             {"name", "ComfyUI"},
             {"category", "img"},
             {"summary", "Node graphs"},
             {"download", "4 GB"}},
            {{"id", "flux"}, {"name", "Flux"}, {"category", "img"}, {"summary", "Model"}, {"download", ""}},
            {{"id", "ollama"},
             {"name", "Ollama"},
             {"category", "llm"},
             {"summary", "Local LLMs"},
             {"download", "1 GB"}},
            {{"id", "ghost"}, {"name", "Ghost"}, {"category", "none"}, {"summary", "hidden"}}}},
          {"revision", "r1"}};
}

// A signed-in account with the one workspace "studio" and the catalogue.
struct AppsEnv : ToolEnv {
  // With a single workspace on the account, commands that name none work on studio. Its id is w1,
  // which is why the routes in the tests carry that id.
  AppsEnv() {
    signIn();
    workspaces({studio()});
    fake().route("GET", "/v1/catalog/apps", jsonReply(catalog()));
  }
};

TEST(AppsWording, NamesPlansSizesAndLabels) {
  EXPECT_EQ(joinAppNames({}), "");
  EXPECT_EQ(joinAppNames({"A"}), "A");
  EXPECT_EQ(joinAppNames({"A", "B"}), "A and B");
  EXPECT_EQ(joinAppNames({"A", "B", "C"}), "A, B and C");

  // Held as an optional because the helpers also accept a missing catalogue. With nullopt,
  // appPlanLine has no names to look up and prints the ids as they are.
  std::optional<AppCatalog> cat = appCatalogFromJson(catalog());
  EXPECT_EQ(appPlanLine({"comfyui", "flux"}, cat), "ComfyUI, then Flux");
  EXPECT_EQ(appPlanLine({"comfyui", "x"}, std::nullopt), "comfyui, then x");

  // Units are decimal and chosen from the raw byte count before rounding, so 999'600'000 stays in
  // megabytes and reads "1000 MB". Megabytes round to whole numbers: 1'499'999 gives 1 and
  // 1'500'000 gives 2. Gigabytes keep one decimal unless it is zero, so 1'960'000'000 rounds to
  // 2.0 and prints as "2 GB". Zero and negative counts mean the size is not known.
  struct Size {
    std::int64_t bytes;
    const char* text;
  } sizes[] = {{0, "an unknown amount"},  {-5, "an unknown amount"}, {1, "under 1 MB"},
               {999'999, "under 1 MB"},   {1'000'000, "1 MB"},       {1'499'999, "1 MB"},
               {1'500'000, "2 MB"},       {999'600'000, "1000 MB"},  {1'000'000'000, "1 GB"},
               {1'500'000'000, "1.5 GB"}, {2'000'000'000, "2 GB"},   {12'340'000'000, "12.3 GB"},
               {1'960'000'000, "2 GB"}};
  for (const auto& s : sizes) EXPECT_EQ(appDownloadSize(s.bytes), s.text) << s.bytes;

  // Fields not named keep their defaults, so each row shows which ones its label depends on. A
  // queued row changes its text once `after` is set, and that id is shown by its catalogue name. A
  // state the tool does not know, such as "weird", is passed through unchanged.
  struct Label {
    AppRow row;
    const char* label;
  } labels[] = {
      {{.state = "installed"}, "Installed"},
      {{.state = "installing"}, "Installing"},
      {{.state = "queued"}, "Waiting to start"},
      {{.state = "queued", .after = "comfyui"}, "Next · after ComfyUI"},
      {{.state = "saved", .savedIn = 4}, "In v4"},
      {{.state = "unsaved"}, "Not in a snapshot yet"},
      {{.state = "update"}, "Update available"},
      {{.state = "failed"}, "Failed"},
      {{.state = "unknown"}, "Unknown"},
      {{.state = "weird"}, "weird"},
  };
  for (const auto& l : labels) EXPECT_EQ(appStateLabel(l.row, cat), l.label);

  EXPECT_TRUE(newAppRequestId().starts_with("cli-"));
  // The prefix takes 4 of the 20 characters, which leaves 16 to tell one request from another.
  EXPECT_EQ(newAppRequestId().size(), 20u);
  EXPECT_NE(newAppRequestId(), newAppRequestId());
}

TEST(AppsWording, UsageAndFlags) {
  auto usage = appsUsage();
  EXPECT_TRUE(usage.starts_with("usage: quarro apps <list|catalog|install|update|remove|cancel|log> …\n"));
  // The command part is 25 characters with its indent, and 21 spaces bring the description to
  // column 46. The install form checked next is itself 46 characters long, so its line is expected
  // to end there.
  EXPECT_NE(
      usage.find("\n  quarro apps [workspace]" + std::string(21, ' ') + "what is installed on the workspace"),
      std::string::npos);
  EXPECT_NE(usage.find("\n  quarro apps install <id>... [--workspace ws]\n"), std::string::npos);

  // The short and the long form are mixed in between the ids. The later one wins, so the workspace
  // is y and not x, and the ids keep their order.
  auto f = appsFlags({"a", "-w", "x", "b", "--workspace=y"});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->workspace, "y");
  EXPECT_EQ(f->positional, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(appsFlags({"--workspace"}).error().text(), "--workspace needs the workspace's name");
  // The usage text is part of the error itself, so it is compared together with the message.
  EXPECT_EQ(appsFlags({"--all"}).error().text(), "unknown flag \"--all\"\n" + usage);
}

TEST(Apps, ListPrintsTableAndEveryNote) {
  AppsEnv env;
  // One reply sets off all the notes at once. The unknown rows, probe_failed, the running
  // operation with its cancel request, the unsaved list next to version 3, and capable being false
  // each account for one of the messages below, which also fixes their order.
  json view = {{"rows",
                {{{"id", "comfyui"},
                  {"name", "ComfyUI"},
                  {"state", "update"},
                  {"installed", "1.2"},
                  {"latest", "1.3"}},
                 {{"id", "flux"}, {"name", "Flux"}, {"state", "unknown"}},
                 {{"id", "ollama"}, {"name", "Ollama"}, {"state", "unknown"}, {"installed", "0.1"}}}},
               {"probe_failed", true},
               {"operation",
                {{"id", "op1"},
                 {"verb", "install"},
                 {"status", "running"},
                 {"plan", {"comfyui", "flux"}},
                 {"current", "flux"},
                 {"cancel_requested", true}}},
               {"current_version", 3},
               {"unsaved", {"comfyui", "flux"}},
               {"capable", false}};
  env.fake().route("GET", "/v1/workspaces/w1/applications", jsonReply(view));
  auto r = env.run({"apps"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The version column has three forms: installed and latest joined by an arrow for an update, the
  // installed version alone, or "-" when there is none. Flux and Ollama share the state unknown
  // and differ only in this column.
  EXPECT_EQ(r.out,
            "NAME     STATE             VERSION\n"
            "ComfyUI  Update available  1.2 → 1.3\n"
            "Flux     Unknown           -\n"
            "Ollama   Unknown           0.1\n");
  EXPECT_EQ(
      r.err,
      "\nUnknown: the workspace did not answer, so this is not known yet. It is not the same as not "
      "installed.\n"
      "\nThe workspace could not list its applications the last time it was asked.\n"
      "\nInstalling ComfyUI, then Flux, now on Flux. `quarro apps cancel` stops it.\n"
      "Stopping it has been asked for; the workspace ends it at its next report.\n"
      "\nComfyUI and Flux are not in v3. Save the workspace so the next machine you start has them: `quarro "
      "env "
      "promote`.\n"
      "\nThis workspace cannot take an install right now: it is not running, or its system image predates "
      "installing from here and gets the new one when it restarts.\n");
}

TEST(Apps, ListEmptyWithoutCatalogAndByName) {
  AppsEnv env;
  // The listing has to work without the catalogue, so this failure must not show in the status or
  // the messages. The hint still names comfyui as its example.
  env.fake().route("GET", "/v1/catalog/apps", Reply{500, {}, "down"});
  // Version 0 together with unsaved applications asks for the "Nothing is saved yet" wording
  // instead of a mention of v0. A null operation must count as no operation, so no progress note
  // is expected.
  env.fake().route("GET", "/v1/workspaces/w1/applications",
                   jsonReply({{"rows", json::array()},
                              {"capable", true},
                              {"unsaved", {"comfyui"}},
                              {"current_version", 0},
                              {"operation", nullptr}}));
  auto r = env.run({"apps", "studio"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "Nothing from the catalog is installed on studio yet. `quarro apps catalog` lists what there is; "
      "`quarro apps install comfyui` installs one.\n"
      "\nNothing is saved yet. A machine starts from a snapshot, so save the workspace before you start one: "
      "`quarro env promote`.\n");
  // The list form takes at most one workspace name; a second one is answered with the usage text
  // and status 1.
  auto bad = env.run({"apps", "list", "a", "b"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "quarro: " + appsUsage() + "\n");
}

TEST(Apps, CatalogGroupsByCategory) {
  AppsEnv env;
  auto r = env.run({"apps", "catalog"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Column widths are worked out within each category: the ids under IMAGES are padded to fit
  // "comfyui", while the LANGUAGE row is only as wide as "ollama". Category names are printed in
  // upper case.
  EXPECT_EQ(r.out,
            "IMAGES\n"
            "  comfyui  ComfyUI  ~4 GB  Node graphs\n"
            "  flux     Flux     -      Model\n"
            "\n"
            "LANGUAGE\n"
            "  ollama  Ollama  ~1 GB  Local LLMs\n");
  EXPECT_EQ(
      r.err,
      "\nThey install on the workspace: `quarro apps install <id>…`. What an application needs is installed "
      "first, without being named.\n");
  EXPECT_TRUE(env.requests("GET", "/v1/workstations").empty());  // no workspace named, default base
}

TEST(Apps, InstallFollowsToSuccess) {
  AppsEnv env;
  // The reply to the POST is still queued, which brings out the "Waiting for studio" line before
  // the first status request. The 12'300'000'000 bytes are shown as "about 12.3 GB".
  json started = {{"id", "op9"},
                  {"verb", "install"},
                  {"status", "queued"},
                  {"plan", {"comfyui", "flux"}},
                  {"download_bytes", 12'300'000'000LL}};
  env.fake().route("POST", "/v1/workspaces/w1/applications/operations", jsonReply(started));
  // The first status reply already reports the end, so no application is ever seen as current. The
  // lines for starting and finishing each one must still appear, in plan order, with the exit code
  // 0 in results marking success.
  json done = started;
  done["status"] = "succeeded";
  done["results"] = {{"comfyui", 0}, {"flux", 0}};
  env.fake().route("GET", "/v1/workspaces/w1/applications/operations/op9", jsonReply(done));
  auto r = env.run({"apps", "install", "comfyui", "studio"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "Installing ComfyUI, then Flux on studio · about 12.3 GB to download.\n"
            "It takes a few minutes. Ctrl-C stops following, not the install.\n"
            "Waiting for studio to pick it up…\n"
            "Installing ComfyUI…\nComfyUI installed.\nInstalling Flux…\nFlux installed.\n"
            "Done. ComfyUI and Flux are installed on studio. A machine starts from a snapshot, so save the "
            "workspace "
            "to give the next one them: `quarro env promote`.\n");
  auto posts = env.requests("POST", "/v1/workspaces/w1/applications/operations");
  // Following the operation must not send the install a second time.
  ASSERT_EQ(posts.size(), 1u);
  auto body = json::parse(posts[0].body);
  // A positional workspace name is one more id: the workspace comes from --workspace only.
  EXPECT_EQ(body["apps"], json({"comfyui", "studio"}));
  EXPECT_EQ(body["verb"], "install");
  EXPECT_TRUE(body["request_id"].get<std::string>().starts_with("cli-"));
}

TEST(Apps, RemovalFailureAndMissingIds) {
  AppsEnv env;
  // No operations route is registered yet: the missing ids are expected to be reported by the tool
  // itself, with an example to copy.
  auto none = env.run({"apps", "remove"});
  EXPECT_EQ(
      none.err,
      "quarro: name what to remove, by the ids `quarro apps catalog` lists — for example: quarro apps remove "
      "comfyui\n");
  // The POST already answers with the final state and there is no route for op2, so the whole
  // report has to come from this one reply. The two line breaks at the end of log_tail must shrink
  // to one in the output.
  json failed = {{"id", "op2"},
                 {"verb", "remove"},
                 {"status", "failed"},
                 {"plan", {"flux"}},
                 {"results", {{"flux", 2}}},
                 {"exit_code", 2},
                 {"log_tail", "rm: busy\n\n"}};
  env.fake().route("POST", "/v1/workspaces/w1/applications/operations", jsonReply(failed));
  auto r = env.run({"apps", "remove", "flux", "--workspace", "studio"});
  // The removal's own exit code 2 appears in the text only; the tool itself ends with 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Removing Flux from studio.\n"
            "Removing Flux…\nFlux failed (exit 2).\n"
            "\nThe end of its output:\nrm: busy\n"
            "quarro: the removal failed (exit 2). `quarro apps log` prints the output again\n");
}

TEST(Apps, FollowingStopsOnARefusalThatCannotHeal) {
  AppsEnv env;
  env.fake().route("POST", "/v1/workspaces/w1/applications/operations",
                   jsonReply({{"id", "op3"}, {"verb", "update"}, {"status", "running"}, {"plan", {"flux"}}}));
  // The 404 arrives while following, after the POST has succeeded. The message is expected to
  // carry the method, the path, the status and the server's own error text.
  env.fake().route("GET", "/v1/workspaces/w1/applications/operations/op3",
                   jsonReply({{"error", "no such operation"}}, 404));
  auto r = env.run({"apps", "update", "flux"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("quarro: GET /v1/workspaces/w1/applications/operations/op3 → 404 no such operation\n"),
            std::string::npos)
      << r.err;
  // A single request shows that the refusal was taken as final and not tried again.
  EXPECT_EQ(env.requests("GET", "/v1/workspaces/w1/applications/operations/op3").size(), 1u);
}

TEST(Apps, InterruptStopsFollowingOnly) {
  AppsEnv env;
  // The operation is running with flux as current, which makes the tool print the line that the
  // interrupt below waits for.
  env.fake().route("POST", "/v1/workspaces/w1/applications/operations",
                   jsonReply({{"id", "op4"},
                              {"verb", "install"},
                              {"status", "running"},
                              {"plan", {"flux"}},
                              {"current", "flux"}}));
  // Interrupted while it follows the install.
  auto r = env.run({"apps", "install", "flux"}, ToolOptions{.interruptWhen = [](const ToolResult& r) {
                     // Waiting for this text instead of a fixed delay makes sure the operation was
                     // accepted and following has begun before the interrupt lands.
                     return r.err.contains("Installing Flux…\n");
                   }});
  // An interrupt here counts as success, because the install goes on without the tool.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      r.err.ends_with("Installing Flux…\n\nStopped following. The install carries on on studio: `quarro "
                      "apps` shows where it is, "
                      "`quarro apps cancel` stops it.\n"))
      << r.err;
}

TEST(Apps, CancelAndLog) {
  AppsEnv env;
  // Shared by both halves of the test. The cancel command needs the id to build its DELETE path,
  // and the queued status is what allows the claim that nothing changed on the workspace.
  json op = {{"id", "op5"},
             {"verb", "install"},
             {"status", "queued"},
             {"plan", {"ollama"}},
             {"created_at", "2026-03-07T14:05:00Z"}};
  // The view holds only the operation, so the commands must cope without rows or the other keys.
  env.fake().route("GET", "/v1/workspaces/w1/applications", jsonReply({{"operation", op}}));
  json cancelled = op;
  cancelled["status"] = "cancelled";
  env.fake().route("DELETE", "/v1/workspaces/w1/applications/operations/op5", jsonReply(cancelled));
  auto c = env.run({"apps", "cancel"});
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err, "Cancelled. The install had not started, so nothing changed on studio.\n");

  // The log text comes from the route of the operation itself, not from the view, whose copy of
  // op5 stays queued and has no log. The "failed" in the expected message therefore shows which
  // reply was used.
  json logged = op;
  logged["status"] = "failed";
  logged["log_tail"] = "line one\nline two";
  logged["log_truncated"] = true;
  env.fake().route("GET", "/v1/workspaces/w1/applications/operations/op5", jsonReply(logged));
  // The start time is printed without a zone. Fixing it to UTC keeps 14:05Z at 14:05 on whatever
  // machine the test runs.
  env.env["TZ"] = "UTC";
  auto l = env.run({"apps", "log"});
  EXPECT_EQ(l.status, 0) << l.err;
  // The stored text lacks a final line break, and the output is expected to gain one.
  EXPECT_EQ(l.out, "line one\nline two\n");
  EXPECT_EQ(l.err,
            "The install of Ollama, started 2026-03-07 14:05: failed.\n"
            "Only the end of the output is kept; this is it.\n");

  // With no operation in the view, both commands have nothing to act on and say so in their own
  // words.
  env.fake().route("GET", "/v1/workspaces/w1/applications", jsonReply(json::object()));
  EXPECT_EQ(env.run({"apps", "cancel"}).err, "Nothing is installing on studio.\n");
  EXPECT_EQ(env.run({"apps", "log"}).err, "Nothing has been installed on studio from here yet.\n");
}

TEST(InvoicesWording, CardsPayersAndBudgets) {
  // Brands match in any letter case, and an empty one falls back to the plain word "Card".
  struct Brand {
    const char* in;
    const char* out;
  } brands[] = {{"", "Card"},
                {"AMEX", "American Express"},
                {"visa", "Visa"},
                {"MasterCard", "Mastercard"},
                {"discover", "Discover"}};
  for (const auto& b : brands) EXPECT_EQ(cardBrand(b.in), b.out);
  EXPECT_EQ(billedTo(std::nullopt), "");
  EXPECT_EQ(billedTo(BillingPayer{"p", "Acme", BillingCard{"visa", "4242"}}),
            "Billed to Acme (Visa •••• 4242)");
  // A label that already reads like the card is not followed by the same text in brackets. The
  // next two cases cover a card without its digits, which is left out, and one without a brand,
  // which is called "Card".
  EXPECT_EQ(billedTo(BillingPayer{"p", "Visa •••• 4242", BillingCard{"visa", "4242"}}),
            "Billed to Visa •••• 4242");
  EXPECT_EQ(billedTo(BillingPayer{"p", "Acme", BillingCard{"visa", ""}}), "Billed to Acme");
  EXPECT_EQ(billedTo(BillingPayer{"p", "Acme", BillingCard{"", "1111"}}), "Billed to Acme (Card •••• 1111)");
  // The pair is the budget and then the spending, in cents: {1000, 250} reads "$2.50 of $10.00". A
  // budget of 0 means none is set, whatever was spent.
  EXPECT_EQ(workspaceBudgetLine("ws", {0, 10}), "No budget set for ws. Nothing stops anything.");
  EXPECT_EQ(workspaceBudgetLine("ws", {1000, 250}),
            "Budget for ws: $2.50 of $10.00. Nothing stops when you reach it.");
  // Spending equal to the budget already gets the "Past it" wording, so the limit itself counts as
  // reached.
  EXPECT_EQ(
      workspaceBudgetLine("ws", {1000, 1000}),
      "Budget for ws: $10.00 of $10.00. Past it, and nothing stops — the budget tells you where you are.");
  EXPECT_EQ(invoiceMonth(0), "—");
  // This is the first second of March 2025 in UTC, so a conversion using a zone west of it would
  // give February. The 0 above stands for no period and gives a dash.
  EXPECT_EQ(invoiceMonth(1740787200), "Mar 2025");
}

TEST(Invoices, OwnerMemberAndNotSplit) {
  AppsEnv env;
  // The two invoices differ on purpose. The first has both addresses, and the PDF one is shown;
  // the second has only the hosted page, which takes its place in the column. The second also
  // lacks a number and has period 0, so both cells become dashes, and its part of -150 cents puts
  // the minus sign before the dollar sign.
  json billing = {{"role", "owner"},
                  {"spent_cents", 1234},
                  {"payer", {{"label", "Acme"}, {"card", {{"brand", "visa"}, {"last4", "4242"}}}}},
                  {"invoices",
                   {{{"number", "INV-1"},
                     {"period_start", 1740787200},
                     {"part_cents", 500},
                     {"total_cents", 90000},
                     {"status", "paid"},
                     {"pdf_url", "https://x/pdf"},
                     {"hosted_invoice_url", "https://x/page"}},
                    {{"period_start", 0},
                     {"part_cents", -150},
                     {"total_cents", 100},
                     {"status", "open"},
                     {"hosted_invoice_url", "https://x/page2"}}}}};
  env.fake().route("GET", "/v1/workspaces/w1/billing", jsonReply(billing));
  auto r = env.run({"invoices"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "MONTH     NUMBER  PART    TOTAL    STATUS  PDF\n"
            "Mar 2025  INV-1   $5.00   $900.00  paid    https://x/pdf\n"
            "—         —       -$1.50  $1.00    open    https://x/page2\n");
  EXPECT_EQ(r.err,
            "\nPART is what studio came to; TOTAL is the whole invoice.\nBilled to Acme (Visa •••• 4242).\n"
            "This period so far: $12.34.\n");

  // The invoices stay in the reply while the role changes, so the empty standard output shows that
  // the tool goes by the role and not by what the server happened to send. The spending of the
  // period is still shown to a member.
  billing["role"] = "member";
  billing.erase("payer");
  env.fake().route("GET", "/v1/workspaces/w1/billing", jsonReply(billing));
  auto m = env.run({"invoices", "--workspace", "studio"});
  EXPECT_EQ(m.out, "");
  EXPECT_EQ(m.err,
            "Paid by the organization. Only an owner sees the card, the invoices and the credit.\n"
            "studio this period so far: $12.34.\n");

  // A 501 is an expected answer here and not a failure: the tool explains it, points to the
  // billing page and ends with status 0.
  env.fake().route("GET", "/v1/workspaces/w1/billing", jsonReply({{"error", "not split"}}, 501));
  auto n = env.run({"invoices"});
  EXPECT_EQ(n.status, 0);
  EXPECT_EQ(n.err,
            "Invoices are not split by workspace yet: each one covers the whole account. They are at "
            "https://web.example/dashboard/billing\n");
  // The command takes no positional name, and an unknown flag is answered with the same usage
  // line.
  EXPECT_EQ(env.run({"invoices", "a", "-w", "b"}).err, "quarro: usage: quarro invoices [--workspace ws]\n");
  EXPECT_EQ(env.run({"invoices", "--bogus"}).err, "quarro: usage: quarro invoices [--workspace ws]\n");
}

}  // namespace
}  // namespace quarro::cli
