// One organization as the organization list and the create endpoint give it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/OrgRole.hpp"
#include "models/PersonRef.hpp"

namespace quarro::app {

struct Org {
  std::string id;
  std::string name;
  OrgRole role = OrgRole::member;
  bool signup = false;
  bool yourCustomer = false;
  bool payerChargeable = false;
  std::vector<PersonRef> owners;
  std::int64_t workspaces = 0;
  std::int64_t people = 1;

  static auto fields() {
    using json::defaulted;
    return std::tuple{defaulted("id", &Org::id, ""),
                      defaulted("name", &Org::name, ""),
                      json::lenientRole("role", &Org::role),
                      defaulted("signup", &Org::signup, false),
                      defaulted("your_customer", &Org::yourCustomer, false),
                      defaulted("payer_chargeable", &Org::payerChargeable, false),
                      defaulted("owners", &Org::owners, std::vector<PersonRef>{}),
                      defaulted("workspaces", &Org::workspaces, std::int64_t{0}),
                      defaulted("people", &Org::people, std::int64_t{1})};
  }
  bool operator==(const Org&) const = default;
};

}  // namespace quarro::app
