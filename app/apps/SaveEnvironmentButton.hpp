// The pill in the header of a workspace's snapshots that opens the save dialog: "Save as vN", or
// "Saving vN…" while a version is still being taken, disabled with the reason as its tooltip whenever
// saving is not possible now.
#pragma once

#include <optional>
#include <string>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

#include "apps/EnvironmentViewModel.hpp"

namespace quarro::app {

struct SaveEnvironmentButton {
  EnvironmentViewModel::Entry entry;
  EnvironmentViewModel* model = nullptr;
  platform::ui::Binding<bool> confirmingSave;

  // Why the workspace cannot be saved now: a version still being taken, then its status; none when it can.
  static std::optional<std::string> blockedReason(const EnvironmentViewModel::Entry& entry);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
