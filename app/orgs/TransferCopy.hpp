// What handing an organization to someone else means, in the words of the transfer dialog.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "billing/BillingOrg.hpp"
#include "models/PersonRef.hpp"
#include "orgs/OrgPerson.hpp"

namespace quarro::app {

struct TransferCopy {
  // Who added the card on file: someone by name, the user, or nobody known.
  struct CardOwner {
    struct Named {
      std::string name;
      bool operator==(const Named&) const = default;
    };
    struct You {
      bool operator==(const You&) const = default;
    };
    struct Unknown {
      bool operator==(const Unknown&) const = default;
    };
    std::variant<Named, You, Unknown> value = Unknown{};
    bool operator==(const CardOwner&) const = default;
  };

  static CardOwner cardOwner(const std::optional<BillingOrg>& org);
  static std::vector<std::string> bullets(const OrgPerson& chosen,
                                          const std::vector<std::string>& workspaceNames,
                                          const std::string& orgName, const std::optional<std::string>& card,
                                          const CardOwner& cardOwner);
  static std::string mailLine(const PersonRef& newOwner, const std::vector<PersonRef>& otherOwners);
};

}  // namespace quarro::app
