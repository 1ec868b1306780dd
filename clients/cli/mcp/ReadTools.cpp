// The read tools: the dispatch by name, workspace resolution, prices, workspaces, machines and documents.
#include <fmt/format.h>

#include <chrono>

#include "api/MachineCalls.hpp"
#include "api/OrchestratorApi.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/SpendCommands.hpp"
#include "mcp/McpApi.hpp"
#include "mcp/McpTools.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"
#include "support/TimeFormat.hpp"
#include "support/Unicode.hpp"

namespace quarro::cli {

namespace {

// Answers the read tools and routes every tool call by name. runMcpTool picks the handler; the
// workspace-bound ones shown here first call mcpWorkspace, which turns the argument into one
// workspace or an error listing the choices. Handlers then fetch from the API and build the answer
// twice, as prose and as an ordered record, from the same data. Errors pass up as Result values,
// and document errors go through docsFailure first. The labels and state wording defined here are
// shared with the other tools.
constexpr const char* priceNote =
    "Every figure here comes from the server and changes; never quote one from memory.";

// Has its own leading space so it can be appended directly to a label, and is empty when the
// organization or its name is missing.
std::string orgSuffix(const Workstation& w) {
  return w.org && !w.org->name.empty() ? " in " + w.org->name : "";
}

// Shows only the time of day: "2025-03-01T14:05:30Z" is 50730 seconds into its day and gives
// "14:05 UTC", with the seconds cut off. Unparsable text comes back unchanged.
std::string utcClock(const std::string& rfc3339) {
  auto t = parseRfc3339(rfc3339);
  if (!t) return rfc3339;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
  // The % operator keeps the sign of a negative number, so the second step brings times before
  // 1970 into 0 to 86399: -60 becomes 86340, which is 23:59.
  long long day = ((secs % 86400) + 86400) % 86400;
  return fmt::format("{:02d}:{:02d} UTC", day / 3600, (day / 60) % 60);
}

std::string renderMcpMachines(const MachineList& list, const Workstation& ws) {
  std::string label = mcpLabel(ws);
  if (list.machines.empty()) {
    return label +
           " has no machines attached. The workspace itself has a desktop and a small slice of a graphics "
           "card; "
           "a machine is what carries a whole one.";
  }
  std::string out = fmt::format("{} has {} machine(s)", label, list.machines.size());
  // A limit of zero or less is not mentioned in the prose, while the record carries the number as
  // it came.
  if (list.limit > 0) out += fmt::format(" of at most {}", list.limit);
  out += ":\n";
  for (const auto& v : list.machines) {
    out += fmt::format("  {} — {}, {}, {}", v.machine.name, v.machine.sizeId,
                       diskSize(v.machine.homeUsedGb) + " used", v.machine.status);
    // waitUntil is set only for some machines; testing it first keeps the dereference valid.
    if (v.waitUntil)
      out += ", waiting for a GPU until " + utcClock(*v.waitUntil) + " and billed only once it starts";
    if (v.ssh && !v.ssh->hostname.empty()) out += ", at " + v.ssh->hostname;
    out += "\n";
  }
  return out;
}

// The hostname key is absent, not empty, for a machine without one, under the same test as in the
// prose.
OJson mcpMachinesData(const MachineList& list, const Workstation& ws) {
  OJson machines = OJson::array();
  for (const auto& v : list.machines) {
    OJson m;
    m["name"] = v.machine.name;
    m["size"] = v.machine.sizeId;
    m["disk_used_gb"] = v.machine.homeUsedGb;
    m["status"] = v.machine.status;
    if (v.ssh && !v.ssh->hostname.empty()) m["hostname"] = v.ssh->hostname;
    machines.push_back(m);
  }
  OJson out;
  out["workspace"] = mcpLabel(ws);
  out["machines"] = machines;
  out["max_per_workspace"] = list.limit;
  return out;
}

// Units differ between fields: the workspace rate is in dollars, the sizes and storage in cents,
// as the keys say. Keep key and unit together when changing one.
OJson mcpPricesData(const CatalogResponse& c) {
  OJson sizes = OJson::array();
  for (const auto& s : c.sizes) {
    OJson row;
    row["id"] = s.id;
    row["vram_label"] = s.vramLabel;
    row["ram_label"] = s.ramLabel;
    row["hourly_cents"] = s.hourlyCents;
    row["available"] = s.available;
    sizes.push_back(row);
  }
  OJson out;
  out["workspace_hourly_usd"] = c.base.hourlyUsd;
  out["sizes"] = sizes;
  out["storage_cents_per_gb_month"] = c.storageCentsPerGbMonth;
  out["shared_cents_per_gb_month"] = c.sharedCentsPerGbMonth;
  out["note"] = priceNote;
  return out;
}

// The catalogue is fetched for a workspace, so an account with none gets the error from
// mcpWorkspace and no prices.
Result<McpAnswer> prices(const Context& ctx, const McpArgs& args) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  auto catalog = fetchCatalog(ctx, *ws);
  if (!catalog) return std::unexpected(catalog.error());
  return McpAnswer{renderMcpPrices(*catalog), mcpPricesData(*catalog)};
}

Result<McpAnswer> workspacesTool(const Context& ctx) {
  auto list = listWorkstations(ctx);
  if (!list) return std::unexpected(list.error());
  OJson out;
  // Puts the array under a key so that the record is an object, like those of the other tools
  // here.
  out["workspaces"] = mcpWorkspacesData(*list);
  return McpAnswer{renderMcpWorkspaces(*list), out};
}

Result<McpAnswer> machinesTool(const Context& ctx, const McpArgs& args) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  auto list = listMachines(ctx, *ws);
  if (!list) return std::unexpected(list.error());
  return McpAnswer{renderMcpMachines(*list, *ws), mcpMachinesData(*list, *ws)};
}

// Asks the catalogue instead of keeping a second list, so a tool added to mcpExecTools is routed
// without a change here. Each entry must have a "name" key, since reading a missing key from a
// const json object is undefined.
bool isExecTool(const std::string& name) {
  for (const auto& t : mcpExecTools()) {
    if (t["name"] == name) return true;
  }
  return false;
}

}  // namespace

std::string mcpLabel(const Workstation& ws) {
  if (!ws.name.empty()) return ws.name;
  return ws.slug.empty() ? ws.id : ws.slug;
}

// The stop reason matters only for "paused"; every other status is returned as it is. An unknown
// reason reads as a plain pause.
std::string mcpStateText(const std::string& status, const std::string& stopReason) {
  if (status != "paused") return status;
  if (stopReason == "credit") {
    return "stopped by Quarro because the credit ran out; it starts again by itself once a card is added";
  }
  if (stopReason == "subscription") {
    return "stopped by Quarro because the subscription ended; it starts again by itself once one is active";
  }
  return "paused";
}

// Compares each organization id with the first one found. Workspaces without an organization are
// skipped and don't count as a different one. Callers use the result to add organization names
// only where they tell workspaces apart.
bool mcpSpansOrgs(const std::vector<Workstation>& list) {
  const std::string* first = nullptr;
  for (const auto& w : list) {
    if (!w.org) continue;
    if (first == nullptr) {
      // Points into list, which outlives the loop, so no id is copied.
      first = &w.org->id;
    } else if (*first != w.org->id) {
      return true;
    }
  }
  return false;
}

std::string mcpDollars(std::int64_t cents) {
  return dollars(cents);
}

std::string mcpQuote(const std::string& text) {
  return quote(text);
}

// A given text is tried as id or slug over the whole list first, then as a name. An empty text is
// accepted only when the account has exactly one workspace. The list is fetched on each call, so
// the result reflects the server's current state.
Result<Workstation> mcpWorkspace(const Context& ctx, const std::string& text) {
  auto all = listWorkstations(ctx);
  if (!all) return std::unexpected(all.error());
  if (!text.empty()) {
    std::string key = toLower(trimSpace(text));
    std::string suffix = "." + workspaceDomain();
    // A full hostname is reduced to its slug, so the address shown by renderMcpWorkspaces can be
    // given back as the argument.
    if (key.size() >= suffix.size() && key.ends_with(suffix)) key.resize(key.size() - suffix.size());
    for (const auto& w : *all) {
      if (equalFold(w.id, key) || (!w.slug.empty() && equalFold(w.slug, key))) return w;
    }
    auto named = namedWorkspaces(*all, text);
    if (named.size() == 1) return named.front();
    if (named.empty()) return fail(fmt::format("no workspace called {} on this account", quote(text)));
    std::string list;
    // The same name can exist in several organizations, so each choice is shown with its
    // organization and id, and the id is what settles the next call.
    for (const auto& w : named) {
      if (!list.empty()) list += ", ";
      list += fmt::format("{}{} (id {})", mcpLabel(w), orgSuffix(w), w.id);
    }
    return fail(
        fmt::format("{} is the name of a workspace in more than one organization: {} — name it by its id",
                    quote(text), list));
  }
  if (all->empty()) return fail("this account has no workspaces yet");
  if (all->size() == 1) return all->front();
  bool spans = mcpSpansOrgs(*all);
  std::string labels;
  for (const auto& w : *all) {
    if (!labels.empty()) labels += ", ";
    labels += mcpLabel(w) + (spans ? orgSuffix(w) : "");
  }
  return fail(fmt::format("this account has several workspaces ({}) — name the one you mean", labels));
}

// The first paragraph depends on workspaceAlwaysOn, as the two kinds are billed differently: for
// every hour of existence, or only while running.
std::string renderMcpPrices(const CatalogResponse& c) {
  std::string out;
  if (c.workspaceAlwaysOn) {
    out += fmt::format(
        "The workspace is always on and costs {} an hour for every hour it exists. It has no graphics card "
        "and no "
        "desktop: it keeps the files, the environment and the shared folder, and a machine is what runs a "
        "GPU or a "
        "desktop.\n",
        hourlyRate(c.base));
  } else {
    out += fmt::format(
        "A workspace costs {} an hour while it runs, and pauses itself when nobody is using it.\n",
        hourlyRate(c.base));
  }
  out += "\nMachine sizes, per hour while each one runs:\n";
  for (const auto& s : c.sizes) {
    // Widths 10 and 8 pad short texts to line up the columns; longer ones are not cut, they only
    // shift the row.
    out += fmt::format("  {:<10} {:<8} VRAM  {:<8} RAM  {}{}\n", s.id, s.vramLabel, s.ramLabel, hourlyRate(s),
                       s.available ? "" : "  (unavailable right now)");
  }
  out += fmt::format(
      "\nA disk costs {} per GB a month for what is written on it, and the shared folder {} per GB.\n",
      moneyFine(c.storageCentsPerGbMonth), moneyFine(c.sharedCentsPerGbMonth));
  out += "Disks grow themselves and there is no size to choose.\n";
  // The std::string is needed because two C strings can't be joined with +.
  out += std::string("\n") + priceNote;
  return out;
}

std::string renderMcpWorkspaces(const std::vector<Workstation>& list) {
  if (list.empty()) return "This account has no workspaces yet.";
  bool spans = mcpSpansOrgs(list);
  std::string out = fmt::format("{} workspace(s):\n", list.size());
  for (const auto& w : list) {
    out += fmt::format("  {} — {}", mcpLabel(w), mcpStateText(w.status, w.stopReason));
    if (!w.region.empty()) out += ", " + w.region;
    if (!w.slug.empty()) out += ", reachable at " + w.slug + "." + workspaceDomain();
    if (w.org) {
      // The organization's name appears only when the list spans several, but a member's role is
      // mentioned either way.
      if (spans && !w.org->name.empty()) out += ", in " + w.org->name;
      if (w.org->role == "member") out += ", as a member";
    }
    out += "\n";
  }
  return out;
}

OJson mcpWorkspacesData(const std::vector<Workstation>& list) {
  OJson out = OJson::array();
  for (const auto& w : list) {
    OJson o;
    o["id"] = w.id;
    o["name"] = mcpLabel(w);
    if (!w.slug.empty()) o["slug"] = w.slug;
    // Both forms are kept: status is the server's own value for comparing, state the wording for
    // people.
    o["status"] = w.status;
    o["state"] = mcpStateText(w.status, w.stopReason);
    if (!w.region.empty()) o["region"] = w.region;
    if (!w.slug.empty()) o["hostname"] = w.slug + "." + workspaceDomain();
    if (w.org) {
      if (!w.org->name.empty()) o["organization"] = w.org->name;
      if (!w.org->role.empty()) o["role"] = w.org->role;
    }
    out.push_back(o);
  }
  return out;
}

// Covers 0 to 15 with the 16 entries of words; the range test guards the array index. 15 gives
// "fifteen", while 16 and negative numbers come out as digits. Zero is "no", so that it reads well
// before a noun.
std::string spelledOut(long long count) {
  static const char* const words[] = {"no",     "one",      "two",      "three",  "four", "five",
                                      "six",    "seven",    "eight",    "nine",   "ten",  "eleven",
                                      "twelve", "thirteen", "fourteen", "fifteen"};
  if (count >= 0 && count <= 15) return words[count];
  return std::to_string(count);
}

Result<McpAnswer> mcpTopicsAnswer(const Context& ctx) {
  auto docs = fetchDocList(ctx);
  // Relies on docsFailure returning an error whenever it is given one, since the result is
  // dereferenced directly.
  if (!docs) return std::unexpected(*docsFailure(docs.error()));
  OJson topics = OJson::array();
  std::string prose = fmt::format("What Quarro is, in {} short documents. Read one with quarro_explain.\n\n",
                                  spelledOut(static_cast<long long>(docs->size())));
  for (const auto& d : *docs) {
    OJson t;
    t["slug"] = d.slug;
    t["title"] = d.title;
    if (!d.summary.empty()) t["summary"] = d.summary;
    topics.push_back(t);
    prose += fmt::format("  {} — {}\n      {}\n", d.slug, d.title, d.summary);
  }
  prose += "\nThe prices in them are the live ones, read from the server when the document is.";
  OJson out;
  out["topics"] = topics;
  return McpAnswer{prose, out};
}

Result<McpAnswer> mcpExplainAnswer(const Context& ctx, const std::string& topic) {
  std::string slug = topic;
  // Accepts a file-style name: "pricing.md" becomes "pricing". The test makes sure there are three
  // characters to cut.
  if (slug.ends_with(".md")) slug.resize(slug.size() - 3);
  slug = trimSpace(slug);
  auto doc = fetchDoc(ctx, slug);
  if (!doc) return std::unexpected(*docsFailure(doc.error()));
  OJson out;
  out["slug"] = doc->slug;
  out["title"] = doc->title;
  out["body"] = doc->body;
  // The body is sent both as prose and in the record, so a client that reads only one of them
  // still gets the document.
  return McpAnswer{doc->body, out};
}

// The order matters at the end: names handled here come first, then the exec tools from the
// catalogue, and whatever is left goes to runMcpWriteTool. An unknown name therefore ends up there
// too, and a new read tool needs its own line above.
Result<McpAnswer> runMcpTool(const Context& ctx, const std::string& name, const McpArgs& args) {
  if (name == "quarro_prices") return prices(ctx, args);
  if (name == "quarro_workspaces") return workspacesTool(ctx);
  if (name == "quarro_machines") return machinesTool(ctx, args);
  if (name == "quarro_jobs") return mcpJobs(ctx, args);
  if (name == "quarro_job_log") return runMcpExecTool(ctx, name, args);
  if (name == "quarro_spend") return mcpSpend(ctx, args);
  if (name == "quarro_invoices") return mcpInvoices(ctx, args);
  if (name == "quarro_topics") return mcpTopicsAnswer(ctx);
  if (name == "quarro_explain") return mcpExplainAnswer(ctx, args.topic);
  if (name == "quarro_applications") return mcpApplications(ctx, args);
  if (name == "quarro_wait") return mcpWait(ctx, args);
  if (name == "quarro_organizations") return mcpOrganizations(ctx);
  if (name == "quarro_people") return mcpPeople(ctx, args);
  if (isExecTool(name)) return runMcpExecTool(ctx, name, args);
  return runMcpWriteTool(ctx, name, args);
}

}  // namespace quarro::cli
