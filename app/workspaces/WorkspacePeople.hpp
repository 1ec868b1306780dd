// Who of a workspace's organization may use the workspace.
#pragma once

#include <string>
#include <vector>

#include "models/OrgRole.hpp"

namespace quarro::app {

// Owners and members arrive as two lists of the same row type, and each row carries its own role
// and access flag, so a person can be shown without a second lookup.
struct WorkspacePeople {
  struct Row {
    std::string sub;
    std::string name;
    std::string email;
    OrgRole role = OrgRole::member;
    bool you = false;
    bool hasAccess = false;

    const std::string& id() const { return sub; }
    static auto fields() {
      using json::defaulted;
      // The JSON keys are written out apart from the member names: hasAccess is sent as
      // has_access, so renaming the member must leave that string alone.
      return std::tuple{defaulted("sub", &Row::sub, ""),     defaulted("name", &Row::name, ""),
                        defaulted("email", &Row::email, ""), json::lenientRole("role", &Row::role),
                        defaulted("you", &Row::you, false),  defaulted("has_access", &Row::hasAccess, false)};
    }
    bool operator==(const Row&) const = default;
  };

  std::vector<Row> owners;
  std::vector<Row> members;

  static auto fields() {
    using json::defaulted;
    return std::tuple{defaulted("owners", &WorkspacePeople::owners, std::vector<Row>{}),
                      defaulted("members", &WorkspacePeople::members, std::vector<Row>{})};
  }
};

}  // namespace quarro::app
