/*
 * Adds up the per-workspace counts and joins them into one phrase, keeping the entries' order.
 */
#include "orgs/RunningMachines.hpp"

#include "orgs/OrgText.hpp"

namespace quarro::app {

int RunningMachines::total() const {
  int sum = 0;
  for (auto& e : entries) sum += e.count;
  return sum;
}

std::string RunningMachines::text() const {
  std::vector<std::string> phrases;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& e = entries[i];
    std::string phrase = std::to_string(e.count);
    // Counts 1 and 3 give "1 machine in A" and "3 in B".
    if (i == 0) phrase += e.count == 1 ? " machine" : " machines";
    phrases.push_back(phrase + " in " + e.workspace);
  }
  return OrgText::list(phrases);
}

}  // namespace quarro::app
