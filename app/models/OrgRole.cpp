// A person's role in an organization: "owner" or "member".
#include "models/OrgRole.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

std::string_view rawValue(OrgRole role) noexcept {
  return role == OrgRole::owner ? "owner" : "member";
}

// The strict reading: "Owner" or "admin" gives none, where readLenientRole turns both into a
// member.
std::optional<OrgRole> orgRoleFromRaw(std::string_view text) noexcept {
  if (text == "owner") return OrgRole::owner;
  if (text == "member") return OrgRole::member;
  return std::nullopt;
}

namespace json {

Decoded<OrgRole> readLenientRole(const Json* value) {
  if (!value) return OrgRole::member;
  if (!value->is_string()) return std::unexpected(typeMismatch("text"));
  // An unknown role never becomes an owner. Its text is not kept, so "admin" read here is written
  // back as "member" by writeRole.
  return value->get_ref<const std::string&>() == "owner" ? OrgRole::owner : OrgRole::member;
}

std::optional<Json> writeRole(const OrgRole& role) {
  return Json(std::string(rawValue(role)));
}

}  // namespace json
}  // namespace quarro::app
