// A person's role in an organization: "owner" or "member".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/JsonValue.hpp"

namespace quarro::app {

enum class OrgRole { owner, member };

std::string_view rawValue(OrgRole role) noexcept;
// Only the two texts convert.
std::optional<OrgRole> orgRoleFromRaw(std::string_view text) noexcept;

namespace json {
// Inside organization records: exactly "owner" is an owner, any other text (or none) a member;
// a value that is not text still fails.
Decoded<OrgRole> readLenientRole(const Json* value);
std::optional<Json> writeRole(const OrgRole& role);
}  // namespace json

}  // namespace quarro::app
