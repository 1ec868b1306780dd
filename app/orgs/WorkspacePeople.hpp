// Who of a workspace's organization may use the workspace.
#pragma once

#include <string>
#include <vector>

#include "models/OrgRole.hpp"

namespace quarro::app {

struct WorkspacePeople {
  struct Row {
    // The key for a person: WhoCanUseDialog keeps its ticks and its marks by sub.
    std::string sub;
    std::string name;
    std::string email;
    OrgRole role = OrgRole::member;
    bool you = false;
    // The tick a member starts with in WhoCanUseDialog.
    bool hasAccess = false;

    const std::string& id() const { return sub; }
    static json::Decoded<Row> fromJson(const json::Json& j);
    json::Json toJson() const;
    // Compares all the fields, so two member lists differ as soon as one person's hasAccess does.
    bool operator==(const Row&) const = default;
  };

  std::vector<Row> owners;
  std::vector<Row> members;

  static json::Decoded<WorkspacePeople> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
