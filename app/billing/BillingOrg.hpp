// The organization block of a billing overview, with the user's place in its billing.
#pragma once

#include <optional>
#include <string>

#include "models/OrgRole.hpp"
#include "models/PersonRef.hpp"

namespace quarro::app {

struct BillingOrg {
  std::string id;
  std::string name;
  OrgRole role = OrgRole::member;
  bool signup = false;
  bool yourCustomer = false;
  std::optional<PersonRef> cardAddedBy;
  bool cardAddedByYou = false;
  std::optional<PersonRef> cardHolder;

  static json::Decoded<BillingOrg> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const BillingOrg&) const = default;
};

}  // namespace quarro::app
