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

  static auto fields() {
    using json::defaulted;
    return std::tuple{defaulted("id", &BillingOrg::id, ""),
                      defaulted("name", &BillingOrg::name, ""),
                      json::lenientRole("role", &BillingOrg::role),
                      defaulted("signup", &BillingOrg::signup, false),
                      defaulted("your_customer", &BillingOrg::yourCustomer, false),
                      json::optional("card_added_by", &BillingOrg::cardAddedBy),
                      defaulted("card_added_by_you", &BillingOrg::cardAddedByYou, false),
                      json::optional("card_holder", &BillingOrg::cardHolder)};
  }
  bool operator==(const BillingOrg&) const = default;
};

}  // namespace quarro::app
