// The role field of organization records' JSON tables: exactly "owner" is an owner, anything else
// a member (see readLenientRole).
#pragma once

#include "models/JsonCodec.hpp"
#include "models/OrgRole.hpp"

namespace quarro::app::json {

template <class R>
Custom<R, OrgRole> lenientRole(const char* key, OrgRole R::*member) {
  return {key, member, readLenientRole, writeRole};
}

}  // namespace quarro::app::json
