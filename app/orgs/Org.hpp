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

  static json::Decoded<Org> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const Org&) const = default;
};

}  // namespace quarro::app
