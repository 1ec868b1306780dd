// The billing routes on the shots' orchestrator, installed once by the first page that shows billing.
#pragma once

#include "AppShots.hpp"

namespace quarro::testing::appshots {

void ensureBilling(ShotFakes& fakes);

}  // namespace quarro::testing::appshots
