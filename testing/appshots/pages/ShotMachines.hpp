// The one set of machine and job routes on the shots' orchestrator, which the machines and jobs pages share:
// routes added twice would replace each other.
#pragma once

#include "quarro/testing/FakeMachines.hpp"

#include "AppShots.hpp"

namespace quarro::testing::appshots {

inline FakeMachines& shotMachines(ShotFakes& fakes) {
  if (auto* machines = fakes.find<FakeMachines>()) return *machines;
  return fakes.add<FakeMachines>(fakes.orchestrator);
}

}  // namespace quarro::testing::appshots
