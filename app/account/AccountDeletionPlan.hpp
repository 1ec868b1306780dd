// What deleting the account does to each of the user's organizations, and the sentences that say so.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "orgs/Org.hpp"

namespace quarro::app {

struct AccountDeletionPlan {
  std::vector<Org> doomed;    // nobody else is in them: deleted with the account
  std::vector<Org> blocking;  // the user is their only owner and others are in them
  std::vector<Org> leave;     // the user is taken out of them

  AccountDeletionPlan() = default;
  AccountDeletionPlan(const std::vector<Org>& orgs, const std::string& sub);

  // Why the account cannot be deleted yet; nothing when it can.
  std::optional<std::string> refusal() const;
  std::vector<std::string> confirmationLines() const;
  std::optional<std::string> ownersNote() const;

  bool operator==(const AccountDeletionPlan&) const = default;
};

}  // namespace quarro::app
