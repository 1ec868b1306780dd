// Spend and price estimates: what an organization spends now, and what a machine would cost before it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

// One row of the spend table. spendViewFromJson fills it by position, so a new or moved field must
// be matched there.
struct SpendUnit {
  std::string kind;
  std::string name;
  std::string sizeId;
  // Consulted by spendState only when status is not one it knows.
  bool running = false;
  std::string status;
  std::int64_t computeHourlyCents = 0;
  std::int64_t storageHourlyCents = 0;
  std::int64_t hourlyCents = 0;
};

struct SpendView {
  std::int64_t hourlyCents = 0;
  std::int64_t dailyCents = 0;
  std::vector<SpendUnit> units;
  std::int64_t periodSpentCents = 0;
  std::int64_t periodOpenCents = 0;
  std::int64_t periodToDateCents = 0;
  // Integer cents; zero or less means that no budget is set.
  std::int64_t capCents = 0;
  // True for credit that stops machines when it is used up, false for a budget that only informs.
  bool capFixed = false;
  // Minutes until the cap at the present rate. Zero or less is worded as nothing running while the
  // spend is below an unfixed cap.
  std::int64_t runwayMinutes = 0;
  bool sharedIncluded = false;
};

// The price of one machine not yet started, with the totals it would lead to. The current rate is
// what already runs without it.
struct EstimateView {
  std::string sizeId;
  std::int64_t storageGb = 0;
  std::int64_t hourlyCents = 0;
  std::int64_t dailyCents = 0;
  std::int64_t currentHourlyCents = 0;
  std::int64_t totalHourlyCents = 0;
  std::int64_t totalDailyCents = 0;
  std::int64_t periodToDateCents = 0;
  std::int64_t capCents = 0;
  bool capFixed = false;
  // Here zero or less, under an unfixed cap, is worded as being past the budget.
  std::int64_t runwayMinutes = 0;
};

SpendView spendViewFromJson(const nlohmann::json& j);
EstimateView estimateViewFromJson(const nlohmann::json& j);

Result<SpendView> fetchSpend(const Context& ctx, const std::string& orgId);
Result<EstimateView> fetchEstimate(const Context& ctx, const std::string& sizeId, std::int64_t diskGb,
                                   const std::string& orgId);
Status setSpendCap(const Context& ctx, std::int64_t capCents, const std::string& orgId);

// Plain dollars of integer cents, "$1234.56"; a negative amount keeps its sign in front ("-$0.50").
std::string dollars(std::int64_t cents);
std::string roughDuration(std::int64_t minutes);
std::string spendState(const SpendUnit& unit);
std::string budgetLine(const SpendView& view);
std::string rateLine(const CatalogResponse& catalog, const std::string& sizeId);
std::string renderEstimate(const EstimateView& view);
std::string estimateBudgetLine(const EstimateView& view);
// Empty when no price could be found, so the caller should test before printing.
std::string estimateNote(const Context& ctx, const std::string& sizeId, std::int64_t diskGb,
                         const Workstation& ws);
std::string rateNote(const Context& ctx, const std::string& machineName, const Workstation& ws);

// Takes the words already checked by spendCommand: none, or one workspace name.
Status spendFor(const Context& ctx, const std::vector<std::string>& args, const std::string& orgId);

}  // namespace quarro::cli
