// The machines feature's two attach sheets as the applications section and the saved-versions section
// present them: the flow that may save the workspace first, and the plain sheet on a chosen version. The
// machines feature provides them; without one the sections present nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/View.hpp"

#include "models/Catalog.hpp"
#include "models/CatalogSize.hpp"
#include "models/EnvVersion.hpp"

namespace quarro::app {

struct AttachMachineSheets {
  // Attaching directly or after saving the workspace; `onClose` runs after a cancel or an attach.
  struct Flow {
    std::string workspaceId;
    std::optional<Catalog> catalog;
    std::int64_t currentEnv = 0;
    std::vector<EnvVersion> versions;
    std::function<bool(const std::string& sizeId)> isSizeAvailable;
    std::function<void()> onClose;
  };
  // Attaching on a saved version; every size is offered and the sheet is never busy.
  struct Sheet {
    std::optional<Catalog> catalog;
    std::int64_t currentEnv = 0;
    std::optional<std::int64_t> pinnedEnv;
    std::vector<EnvVersion> versions;
    std::optional<std::string> error;
    std::function<void()> onCancel;
    std::function<void(std::string name, CatalogSize size, std::optional<std::int64_t> version)> onAttach;
  };

  std::function<platform::ui::View(const Flow&)> flow;
  std::function<platform::ui::View(const Sheet&)> sheet;
};

}  // namespace quarro::app
