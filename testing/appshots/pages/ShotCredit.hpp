// The prepaid credit of the account's organization, one record for every page that reads it.
#pragma once

#include "AppShots.hpp"

namespace quarro::testing::appshots {

// Idempotent; the first call installs the credit route, so pages should not route the credit path themselves.
void seedCredit(ShotFakes& fakes);

}  // namespace quarro::testing::appshots
