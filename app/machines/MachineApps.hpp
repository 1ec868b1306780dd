// The web applications a machine's card offers to open, in the order shown.
#pragma once

#include <vector>

#include "apps/AppTunnel.hpp"

namespace quarro::app {

struct MachineApps {
  // ComfyUI, JupyterLab and AI Toolkit.
  static const std::vector<WorkstationApp>& all();
};

}  // namespace quarro::app
