// The one set of machine and job routes on the shots' orchestrator, which the machines and jobs pages share:
// routes added twice would replace each other.
#pragma once

#include <map>
#include <memory>

#include <quarro/testing/FakeMachines.hpp>

#include "AppShots.hpp"

namespace quarro::testing::appshots {

inline FakeMachines& shotMachines(ShotFakes& fakes) {
  static std::map<FakeOrchestrator*, std::unique_ptr<FakeMachines>> kept;  // as long as the fakes
  auto& slot = kept[&fakes.orchestrator];
  if (!slot) slot = std::make_unique<FakeMachines>(fakes.orchestrator);
  return *slot;
}

}  // namespace quarro::testing::appshots
