// An invitation to an organization that is still waiting to be accepted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/OrgRole.hpp"
#include "models/PersonRef.hpp"
#include "orgs/WorkspaceRef.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

namespace json {
// Invitation dates: text read by the workspace pages' date reader; unreadable text is no date.
Decoded<std::optional<WorkstationCardData::Date>> readInvitationDate(const Json* value);
}  // namespace json

struct OrgInvitation {
  using Date = WorkstationCardData::Date;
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

  static auto fields() {
    using json::defaulted;
    auto date = [](const char* key, std::optional<Date> OrgInvitation::*member) {
      return json::Custom<OrgInvitation, std::optional<Date>>{
          key, member, json::readInvitationDate,
          [](const std::optional<Date>&) { return std::optional<json::Json>{}; }};
    };
    return std::tuple{defaulted("id", &OrgInvitation::id, ""),
                      defaulted("email", &OrgInvitation::email, ""),
                      json::lenientRole("role", &OrgInvitation::role),
                      defaulted("workspaces", &OrgInvitation::workspaces, std::vector<WorkspaceRef>{}),
                      defaulted("invited_by", &OrgInvitation::invitedBy, PersonRef{}),
                      defaulted("invited_via", &OrgInvitation::invitedVia, ""),
                      date("created_at", &OrgInvitation::createdAt),
                      date("expires_at", &OrgInvitation::expiresAt),
                      defaulted("state", &OrgInvitation::state, "pending")};
  }
  bool operator==(const OrgInvitation&) const = default;
};

}  // namespace quarro::app
