// One workspace's saved environment versions: the version still being taken, the current one with its
// figures (or a card saying nothing is saved yet), the earlier ones with a start button and a describe menu
// each, how many versions are kept, and two cards on what a version holds. Relative times move every 30
// seconds. It presents the save, describe and attach sheets; every change goes through the model.
#pragma once

#include <optional>
#include <string>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

#include "apps/AttachMachineSheets.hpp"
#include "apps/EnvironmentViewModel.hpp"
#include "models/Catalog.hpp"
#include "models/ServiceRef.hpp"

namespace quarro::app {

struct EnvironmentSection {
  EnvironmentViewModel::Entry entry;
  EnvironmentViewModel* model = nullptr;
  std::optional<Catalog> catalog;
  platform::ui::Binding<bool> confirmingSave;
  AttachMachineSheets attachSheets;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  // "Up to 5 versions are kept. …" while there is room, else which version the next save drops.
  static std::string retentionSentence(const EnvironmentViewModel::Entry& entry);
  // The tooltip of a disabled start button; none while another machine may start.
  static std::optional<std::string> startBlocked(const EnvironmentViewModel::Entry& entry);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
