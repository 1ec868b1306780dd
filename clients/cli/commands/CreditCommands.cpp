// The billing command and the sentences that explain an exhausted credit or a stopped workspace.
#include "commands/CreditCommands.hpp"

#include <fmt/format.h>
#include "quarro/platform/foundation/MoneyFormat.hpp"
#include "quarro/platform/net/Http.hpp"

#include "api/OrchestratorApi.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"

namespace quarro::cli {

namespace {

// Reads an organization's prepaid credit, renders it for `billing`, and words the errors for spent
// credit and stopped workspaces. fetchCredit turns the JSON reply into a CreditView, which
// renderCredit formats without further requests. A refusal that means the organization is not on
// prepaid credit becomes its own error kind, and billingCommand answers that kind with an
// explanation instead of a failure. The stopped-workspace wording uses the same request as a test
// of whether prepaid credit applies. Amounts stay in integer cents until they are formatted.
CreditTier tierFromJson(const nlohmann::json& j) {
  return {jsonInt(j, "level"), jsonInt(j, "machines_at_once"), jsonInt(j, "credit_per_30_days_cents"),
          jsonInt(j, "need_paid_cents"), jsonInt(j, "need_days")};
}

const char* machinesWord(std::int64_t n) {
  return n == 1 ? "machine" : "machines";
}

bool isOwner(const OrgView& org) {
  return org.role == "owner";
}

}  // namespace

std::string thousands(std::uint64_t n) {
  return platform::foundation::groupThousands(n);
}

std::string usd(std::int64_t cents) {
  return platform::foundation::formatCents(cents, platform::foundation::MoneyStyle::grouped);
}

std::string usdRound(std::int64_t cents) {
  return platform::foundation::formatCents(cents, platform::foundation::MoneyStyle::groupedWhole);
}

// Counts whole 24-hour periods, rounded down: 47 hours give 1. A missing time, or one later than
// now, gives 0, so callers never see a negative count.
std::int64_t daysSince(const std::optional<SysTime>& t, SysTime now) {
  if (!t || *t > now) return 0;
  return std::chrono::duration_cast<std::chrono::hours>(now - *t).count() / 24;
}

std::string orgBillingPage(const std::string& orgId) {
  return webSite() + "/o/" + platform::net::percentEncodePathSegment(orgId) + "/billing";
}

Result<CreditView> fetchCredit(const Context& ctx, const std::string& orgId) {
  nlohmann::json out;
  auto r = callBody(ctx, "GET", apiBase(),
                    "/v1/orgs/" + platform::net::percentEncodePathSegment(orgId) + "/credit", nullptr, &out);
  if (!r) {
    // Both 403 and 404 are read as "not on prepaid credit", which lets callers tell that case from
    // a network or server failure. Other errors pass through unchanged.
    if (auto* api = r.error().apiError(); api != nullptr && (api->status == 404 || api->status == 403)) {
      return fail(notOnPrepaidCredit());
    }
    return fail(r.error());
  }
  CreditView c;
  c.availableCents = jsonInt(out, "available_cents");
  // The object check matters because a null or differently typed value must leave the rule unset,
  // which renderCredit shows as "off".
  if (out.contains("auto_recharge") && out["auto_recharge"].is_object()) {
    c.autoRecharge = AutoRechargeRule{jsonInt(out["auto_recharge"], "threshold_cents"),
                                      jsonInt(out["auto_recharge"], "amount_cents")};
  }
  // Without a tier object the tier keeps its zeros; without a next object the optional stays empty
  // and the line about the next tier is left out.
  if (out.contains("tier") && out["tier"].is_object()) c.tier = tierFromJson(out["tier"]);
  if (out.contains("next") && out["next"].is_object()) c.next = tierFromJson(out["next"]);
  c.paidCents = jsonInt(out, "paid_cents");
  if (auto t = jsonOptString(out, "first_paid_at")) c.firstPaidAt = parseRfc3339(*t);
  c.addedCents = jsonInt(out, "added_30_days_cents");
  c.roomCents = jsonInt(out, "room_cents");
  return c;
}

// The current time is a parameter, so the same view and time give the same text.
std::string renderCredit(const OrgView& org, const CreditView& c, SysTime now) {
  std::string out = fmt::format("{}'s credit\n\n", org.name);
  out += fmt::format("  Credit          {} available", usd(c.availableCents));
  if (c.availableCents <= 0) out += " — out of credit: machines are paused and nothing new can start";
  out += "\n";
  if (c.autoRecharge) {
    out += fmt::format("  Auto-recharge   below {}, add {}\n", usdRound(c.autoRecharge->thresholdCents),
                       usdRound(c.autoRecharge->amountCents));
  } else {
    out += "  Auto-recharge   off\n";
  }
  // The level is padded to 11 here and to 5 in the next-tier line, so what follows lines up: the
  // prefixes of 7 and 13 characters both reach 18.
  out += fmt::format("  Tier {:<11} {} of {} added in the last 30 days, {} {} at once\n", c.tier.level,
                     usdRound(c.addedCents), usdRound(c.tier.creditPer30DaysCents), c.tier.machinesAtOnce,
                     machinesWord(c.tier.machinesAtOnce));
  if (c.next) {
    const auto& n = *c.next;
    out += fmt::format("  Next: tier {:<5} {} per 30 days and {} {} at once, after {} in payments", n.level,
                       usdRound(n.creditPer30DaysCents), n.machinesAtOnce, machinesWord(n.machinesAtOnce),
                       usdRound(n.needPaidCents));
    if (n.needDays > 0) out += fmt::format(" and {} days since the first", n.needDays);
    // Progress is capped at what the tier asks for: with 25,000 cents paid and 10,000 needed, it
    // shows the 10,000. The day count below is capped the same way.
    out += fmt::format(" ({} paid", usdRound(std::min(c.paidCents, n.needPaidCents)));
    if (n.needDays > 0) out += fmt::format(", day {}", std::min(n.needDays, daysSince(c.firstPaidAt, now)));
    out += ")\n";
  }
  out +=
      fmt::format("\nAt $0 machines pause and keep their disks. Add credit or change auto-recharge at {}\n",
                  orgBillingPage(org.id));
  return out;
}

Status billingCommand(const Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty()) return fail("usage: quarro billing [--org name]");
  auto cur = currentOrg(ctx);
  if (!cur) return std::unexpected(cur.error());
  const OrgView& org = cur->org;
  auto credit = fetchCredit(ctx, org.id);
  if (!credit) {
    // Only the not-prepaid case ends well, with a sentence on how billing works instead; any other
    // error is returned. Owners and other roles get different sentences because the billing page
    // is of use to an owner.
    if (credit.error().kind() != ErrorKind::notOnPrepaidCredit) return std::unexpected(credit.error());
    if (isOwner(org)) {
      std::printf(
          "%s is billed monthly for what it ran. `quarro spend` says where the month stands, and `quarro "
          "invoices` lists the invoices; the card and the rest are at %s\n",
          org.name.c_str(), orgBillingPage(org.id).c_str());
    } else {
      std::printf("Only an owner of %s sees its credit and its invoices.\n", shown(org.name).c_str());
    }
    return {};
  }
  std::fputs(renderCredit(org, *credit, std::chrono::system_clock::now()).c_str(), stdout);
  return {};
}

// An owner is told to add credit; anyone else is told that an owner can.
Error creditOutError(const OrgView& org) {
  if (isOwner(org)) {
    return Error(fmt::format(
        "{} is out of credit, so nothing new can start. Add credit at {}, or turn on auto-recharge there",
        org.name, orgBillingPage(org.id)));
  }
  return Error(fmt::format("{} is out of credit, so nothing new can start. An owner can add credit at {}",
                           org.name, orgBillingPage(org.id)));
}

// Replaces a bare refusal with a sentence naming the organization and its billing page. If the
// organization cannot be determined, the original error is kept, so the cause is not lost behind a
// second failure. No error in gives no error out.
std::optional<Error> explainCreditExhausted(const Context& ctx, const std::optional<Error>& err) {
  if (!err) return err;
  const ApiError* api = err->apiError();
  // Running out of credit is a 402; the same code on another refusal says something else.
  if (api == nullptr || api->status != 402 || api->code != "credit_exhausted" || !api->prepaid) return err;
  auto cur = currentOrg(ctx);
  if (!cur) return err;
  return creditOutError(cur->org);
}

Error workspaceStoppedErrorFor(const Context& ctx, const std::string& label, const std::string& reason,
                               const Workstation& ws) {
  // Asks for the credit only to learn whether this organization is prepaid; the amounts are
  // ignored. If the request fails for whatever reason, or the workspace has no organization id,
  // the general wording below is used, so this function always yields an error to show.
  if (reason == "credit" && ws.org && !ws.org->id.empty()) {
    if (fetchCredit(ctx, ws.org->id)) {
      return Error(
          fmt::format("{} is stopped: {} is out of credit. Add credit at {} and it starts again by itself",
                      label, ws.org->name, orgBillingPage(ws.org->id)));
    }
  }
  return workspaceStoppedError(label, reason);
}

// Needs no request. Reasons other than "credit" and "subscription", including an empty one, get
// the last sentence.
Error workspaceStoppedError(const std::string& label, const std::string& reason) {
  if (reason == "credit") {
    return Error(
        fmt::format("{} is stopped: the credit ran out and there is no card to charge. Add a card at {} and "
                    "it starts again "
                    "by itself",
                    label, billingPageUrl()));
  }
  if (reason == "subscription") {
    return Error(fmt::format(
        "{} is stopped: the subscription ended. It starts again by itself once billing is set up again at {}",
        label, billingPageUrl()));
  }
  return Error(
      fmt::format("{} is stopped because the account cannot be charged, and it starts again by itself once "
                  "that is fixed at {}",
                  label, billingPageUrl()));
}

}  // namespace quarro::cli
