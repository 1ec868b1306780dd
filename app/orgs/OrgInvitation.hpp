// An invitation to an organization that is still waiting to be accepted.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "models/JsonValue.hpp"
#include "models/OrgRole.hpp"
#include "models/PersonRef.hpp"
#include "orgs/WorkspaceRef.hpp"

namespace quarro::app {

struct OrgInvitation {
  using Date = std::chrono::system_clock::time_point;
  std::string id;
  std::string email;
  OrgRole role = OrgRole::member;
  std::vector<WorkspaceRef> workspaces;
  PersonRef invitedBy;
  std::string invitedVia;
  std::optional<Date> createdAt;
  std::optional<Date> expiresAt;
  std::string state = "pending";

  const std::string& identity() const { return id; }
  // One line on what the invitee will be able to use.
  std::string workspacesText() const;

  static json::Decoded<OrgInvitation> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const OrgInvitation&) const = default;
};

}  // namespace quarro::app
