// `quarro spend`, the price estimate before a machine is attached and the rate note after it starts.
#include "commands/SpendCommands.hpp"

#include <cstdio>

#include <fmt/format.h>
#include "quarro/platform/foundation/MoneyFormat.hpp"
#include "quarro/platform/net/Http.hpp"

#include "api/MachineCalls.hpp"
#include "api/OrchestratorApi.hpp"
#include "api/OrgInUse.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/Commands.hpp"
#include "commands/InvoiceCommands.hpp"
#include "support/Output.hpp"

namespace quarro::cli {

namespace {

// The result carries its own "?", so it only fits a path that has no query yet; fetchEstimate,
// whose path already has one, appends "&org=" itself. An empty id adds nothing and the request
// names no organization.
std::string orgQuery(const std::string& orgId) {
  return orgId.empty() ? "" : "?org=" + platform::net::percentEncodeQueryComponent(orgId);
}

std::string orgOf(const Workstation& ws) {
  return ws.org ? ws.org->id : "";
}

// What spendFor needs to print a workspace's own budget. Both fields may be empty, but billing is
// filled only after workspace, so a set billing means workspace can be dereferenced.
struct SpendBilling {
  std::optional<WorkspaceBilling> billing;
  std::optional<Workstation> workspace;
};

// A workspace named in args must resolve, or the whole command fails. Without a name this is best
// effort: a failed listing, or any number of workspaces in scope other than one, returns an empty
// result and spendFor falls back to budgetLine.
Result<SpendBilling> spendBilling(const Context& ctx, const std::vector<std::string>& args) {
  SpendBilling out;
  if (args.size() == 1) {
    auto ws = resolve(ctx, args[0]);
    if (!ws) return std::unexpected(ws.error());
    out.workspace = *ws;
  } else {
    auto all = listWorkstations(ctx);
    if (!all) return out;
    auto scope = scopeWorkspaces(*all);
    if (scope.workspaces.size() != 1) return out;
    out.workspace = scope.workspaces.front();
  }
  // A failed billing call is dropped on purpose of the fallback: billing stays empty while
  // workspace is set, and the spend table still prints.
  if (auto billing = fetchWorkspaceBilling(ctx, *out.workspace)) out.billing = *billing;
  return out;
}

}  // namespace

SpendView spendViewFromJson(const nlohmann::json& j) {
  SpendView v;
  v.hourlyCents = jsonInt(j, "hourly_cents");
  v.dailyCents = jsonInt(j, "daily_cents");
  // A reply without a units array gives an empty list, which spendFor reports as nothing running
  // and nothing kept.
  if (j.is_object() && j.contains("units") && j["units"].is_array()) {
    for (const auto& u : j["units"]) {
      // Positional initialisation: the values must stay in the field order of SpendUnit. Several
      // neighbours share a type, so swapping compute and storage, for example, would still compile
      // and show wrong columns.
      v.units.push_back({jsonString(u, "kind"), jsonString(u, "name"), jsonString(u, "size_id"),
                         jsonBool(u, "running"), jsonString(u, "status"), jsonInt(u, "compute_hourly_cents"),
                         jsonInt(u, "storage_hourly_cents"), jsonInt(u, "hourly_cents")});
    }
  }
  v.periodSpentCents = jsonInt(j, "period_spent_cents");
  v.periodOpenCents = jsonInt(j, "period_open_cents");
  v.periodToDateCents = jsonInt(j, "period_to_date_cents");
  v.capCents = jsonInt(j, "cap_cents");
  v.capFixed = jsonBool(j, "cap_fixed");
  v.runwayMinutes = jsonInt(j, "runway_minutes");
  v.sharedIncluded = jsonBool(j, "shared_included");
  return v;
}

EstimateView estimateViewFromJson(const nlohmann::json& j) {
  EstimateView v;
  v.sizeId = jsonString(j, "size_id");
  v.storageGb = jsonInt(j, "storage_gb");
  v.hourlyCents = jsonInt(j, "hourly_cents");
  v.dailyCents = jsonInt(j, "daily_cents");
  v.currentHourlyCents = jsonInt(j, "current_hourly_cents");
  v.totalHourlyCents = jsonInt(j, "total_hourly_cents");
  v.totalDailyCents = jsonInt(j, "total_daily_cents");
  v.periodToDateCents = jsonInt(j, "period_to_date_cents");
  v.capCents = jsonInt(j, "cap_cents");
  v.capFixed = jsonBool(j, "cap_fixed");
  v.runwayMinutes = jsonInt(j, "runway_minutes");
  return v;
}

Result<SpendView> fetchSpend(const Context& ctx, const std::string& orgId) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBase(), "/v1/spend" + orgQuery(orgId), nullptr, &out); !r) {
    return fail(r.error());
  }
  return spendViewFromJson(out);
}

Result<EstimateView> fetchEstimate(const Context& ctx, const std::string& sizeId, std::int64_t diskGb,
                                   const std::string& orgId) {
  // The size is required and opens the query, so the optional parts below can each begin with "&".
  // A disk of 0 or less is left out of the request rather than sent.
  std::string path = "/v1/spend/estimate?size=" + platform::net::percentEncodeQueryComponent(sizeId);
  if (diskGb > 0) path += "&disk=" + std::to_string(diskGb);
  if (!orgId.empty()) path += "&org=" + platform::net::percentEncodeQueryComponent(orgId);
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBase(), path, nullptr, &out); !r) return fail(r.error());
  return estimateViewFromJson(out);
}

// The cap goes out as integer cents, so a budget of $50 is 5000. The reply body is not read; only
// success or the error comes back.
Status setSpendCap(const Context& ctx, std::int64_t capCents, const std::string& orgId) {
  nlohmann::json body = {{"cap_cents", capCents}};
  return callBody(ctx, "PUT", apiBase(), "/v1/billing/spend-cap" + orgQuery(orgId), &body, nullptr);
}

std::string dollars(std::int64_t cents) {
  return platform::foundation::formatCents(cents, platform::foundation::MoneyStyle::cents);
}

// Rounds to the nearest unit by adding half of it before the integer division, and changes unit
// late so that small counts keep some precision. 89 stays "89 minutes", 90 becomes (90 + 30) / 60
// = "2 hours", 2879 is "48 hours", and 2880 becomes (2880 + 720) / 1440 = "2 days".
std::string roughDuration(std::int64_t m) {
  if (m < 90) return fmt::format("{} minutes", m);
  if (m < 2880) return fmt::format("{} hours", (m + 30) / 60);
  return fmt::format("{} days", (m + 720) / 1440);
}

// The status text wins over the running flag. Two statuses are reworded for people, and one that
// is not listed here falls back to the flag, so an unknown status with running false shows as
// "paused".
std::string spendState(const SpendUnit& unit) {
  if (unit.status == "paused" || unit.status == "running") return unit.status;
  if (unit.status == "no_capacity") return "no capacity";
  if (unit.status == "provisioning") return "starting";
  return unit.running ? "running" : "paused";
}

// Picks the sentence by kind of cap. A fixed cap is credit that stops machines when spent, while
// any other cap is only a marker, so the two must not share wording. Spending exactly the cap
// counts as reached: 5000 of 5000 cents takes the "spent" or "past" branch.
std::string budgetLine(const SpendView& v) {
  if (v.capCents <= 0) return "No budget set. `quarro` will not stop anything, and nothing else will either.";
  if (v.capFixed) {
    if (v.periodToDateCents < v.capCents) {
      return fmt::format("{} of {} credit used. The workspace and every machine stop when it runs out.",
                         dollars(v.periodToDateCents), dollars(v.capCents));
    }
    return fmt::format(
        "Your {} credit is spent. The workspace and every machine are stopped until a payment method is "
        "added.",
        dollars(v.capCents));
  }
  if (v.periodToDateCents < v.capCents) {
    // Below the budget, a runway of zero or less is read as nothing running, so no time left is
    // quoted. estimateBudgetLine reads the same value differently.
    if (v.runwayMinutes <= 0) {
      return fmt::format("{} of your {} budget. Nothing is running.", dollars(v.periodToDateCents),
                         dollars(v.capCents));
    }
    return fmt::format("{} of your {} budget — about {} left at this rate. Nothing stops when you reach it.",
                       dollars(v.periodToDateCents), dollars(v.capCents), roughDuration(v.runwayMinutes));
  }
  return fmt::format("Past your {} budget. Nothing stops — the budget tells you where you are.",
                     dollars(v.capCents));
}

// The line ends in a newline, which estimateNote strips again. A size missing from the catalog
// gives an empty string, which callers take as nothing to say.
std::string rateLine(const CatalogResponse& catalog, const std::string& sizeId) {
  for (const auto& cell : catalog.sizes) {
    if (cell.id == sizeId) {
      return fmt::format("{} costs {} an hour while it runs, billed by the minute to the organization.\n",
                         sizeId, dollars(cell.hourlyCents));
    }
  }
  return "";
}

std::string estimateBudgetLine(const EstimateView& v) {
  if (v.capCents <= 0) return "";
  if (v.capFixed) {
    if (v.periodToDateCents < v.capCents) {
      return fmt::format("{} of {} credit used. The workspace and every machine stop when it runs out.",
                         dollars(v.periodToDateCents), dollars(v.capCents));
    }
    return fmt::format("Your {} credit is spent. This machine will not start.", dollars(v.capCents));
  }
  // Unlike budgetLine, this decides on the runway alone and does not compare the spend with an
  // unfixed cap: with a machine about to run, zero minutes left is reported as past the budget.
  if (v.runwayMinutes <= 0) {
    return fmt::format("Past your {} budget. Nothing stops — the budget tells you where you are.",
                       dollars(v.capCents));
  }
  return fmt::format("About {} of your {} budget left at that rate. Nothing stops when you reach it.",
                     roughDuration(v.runwayMinutes), dollars(v.capCents));
}

std::string renderEstimate(const EstimateView& v) {
  std::string out = fmt::format("{} with a {} disk: {} an hour, {} a day.", v.sizeId, diskSize(v.storageGb),
                                dollars(v.hourlyCents), dollars(v.dailyCents));
  out += "\nBilled by the minute, with no minimum: delete it after two minutes and it costs two minutes.";
  // The combined rate is added only when something already costs money, since otherwise the first
  // sentence covers the whole bill. The text has no trailing newline.
  if (v.currentHourlyCents > 0) {
    out += fmt::format("\nThat makes everything you run {} an hour, {} a day.", dollars(v.totalHourlyCents),
                       dollars(v.totalDailyCents));
  }
  if (auto line = estimateBudgetLine(v); !line.empty()) out += "\n" + line;
  return out;
}

// The estimate is advice, so failures end in an empty string instead of an error.
std::string estimateNote(const Context& ctx, const std::string& sizeId, std::int64_t diskGb,
                         const Workstation& ws) {
  auto estimate = fetchEstimate(ctx, sizeId, diskGb, orgOf(ws));
  if (estimate) return renderEstimate(*estimate);
  const ApiError* api = estimate.error().apiError();
  // Only a 403 goes on to the catalog, whose plain hourly price replaces the full estimate. The
  // null test comes first because an error need not carry an API reply.
  if (api == nullptr || api->status != 403) return "";
  auto catalog = fetchCatalog(ctx, ws);
  if (!catalog) return "";
  std::string line = rateLine(*catalog, sizeId);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::string rateNote(const Context& ctx, const std::string& machineName, const Workstation& ws) {
  auto view = fetchSpend(ctx, orgOf(ws));
  if (!view) return "";
  for (const auto& unit : view->units) {
    if (unit.name != machineName) continue;
    // Equal rates mean this machine accounts for the whole hourly total, so the daily total of the
    // view can be quoted as its own. At 40 cents of 40 the short sentence is used; at 40 of 100
    // the totals are named separately.
    if (view->hourlyCents == unit.hourlyCents) {
      return fmt::format("{} costs {} an hour, {} a day.", machineName, dollars(unit.hourlyCents),
                         dollars(view->dailyCents));
    }
    return fmt::format("{} costs {} an hour; you are running {} an hour in total, {} a day.", machineName,
                       dollars(unit.hourlyCents), dollars(view->hourlyCents), dollars(view->dailyCents));
  }
  return "";
}

// Runs in a fixed order: spend first, then billing, then output. Both error exits before the table
// come ahead of any printing, so a failed lookup leaves no half report. Only the table goes to
// stdout; the totals and notes go to stderr, which keeps piped output to rows.
Status spendFor(const Context& ctx, const std::vector<std::string>& args, const std::string& orgId) {
  auto view = fetchSpend(ctx, orgId);
  if (!view) {
    const ApiError* api = view.error().apiError();
    if (api != nullptr && api->status == 403) {
      return fail(
          "only an owner of this organization sees what it spends — `quarro invoices <workspace>` shows a "
          "workspace's own lines");
    }
    return std::unexpected(view.error());
  }
  if (view->units.empty()) {
    std::fputs("Nothing running and nothing kept. You are spending nothing.\n", stderr);
    return {};
  }
  auto billing = spendBilling(ctx, args);
  if (!billing) return std::unexpected(billing.error());
  TabWriter table;
  table.write("WHAT\tSIZE\tSTATE\tCOMPUTE\tDISK\tPER HOUR\n");
  for (const auto& u : view->units) {
    // A unit without a name is shown as the workspace itself.
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", shown(u.name.empty() ? "your workspace" : u.name),
                            shown(u.sizeId), spendState(u), dollars(u.computeHourlyCents),
                            dollars(u.storageHourlyCents), dollars(u.hourlyCents)));
  }
  if (!table.flush(stdout)) return fail("writing the table failed");
  std::fprintf(stderr, "\n%s an hour, %s a day if none of it stops.\n", dollars(view->hourlyCents).c_str(),
               dollars(view->dailyCents).c_str());
  std::fprintf(stderr, "This period: %s so far (%s of it not billed yet).\n",
               dollars(view->periodToDateCents).c_str(), dollars(view->periodOpenCents).c_str());
  if (billing->billing) {
    if (auto who = billedTo(billing->billing->payer); !who.empty())
      std::fprintf(stderr, "%s.\n", who.c_str());
  }
  // Without billing data, or with fixed credit, the budget line is taken from the organization's
  // spend view. Otherwise the workspace's own budget is shown, and the dereference below relies on
  // billing being set only together with workspace.
  if (!billing->billing || view->capFixed) {
    std::fprintf(stderr, "%s\n", budgetLine(*view).c_str());
  } else {
    std::fprintf(stderr, "%s\n",
                 workspaceBudgetLine(billingLabel(*billing->workspace), billing->billing->budget).c_str());
  }
  if (!view->sharedIncluded) {
    std::fputs(
        "Your ~/shared filesystem and outbound traffic are billed on what you use and are not in this "
        "figure.\n",
        stderr);
  }
  return {};
}

Status spendCommand(const Context& ctx, const Words& words) {
  // At most one word is accepted, and one starting with "-" is refused here rather than looked up
  // as a workspace name.
  if (words.size() > 1 || (words.size() == 1 && words[0].starts_with("-"))) {
    return fail("usage: quarro spend [ws] [--org <name>]");
  }
  std::string orgId;
  if (words.size() == 1) {
    auto ws = resolve(ctx, words[0]);
    if (!ws) return std::unexpected(ws.error());
    // A named workspace decides the organization, so the figures cover the whole organization that
    // holds it. spendFor gets the same words and resolves the name again for the budget line.
    orgId = orgOf(*ws);
  } else {
    auto id = billingOrgId(ctx);
    if (!id) return std::unexpected(id.error());
    orgId = *id;
  }
  return spendFor(ctx, words, orgId);
}

}  // namespace quarro::cli
