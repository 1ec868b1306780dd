// An application a machine can open in the browser through a tunnel of the command-line tool.
#pragma once

#include <string>
#include <vector>

namespace quarro::app {

struct WorkstationApp {
  std::string id;    // the catalogue id handed to `quarro open`
  std::string name;  // shown to the user, never translated

  // ComfyUI, JupyterLab and AI Toolkit, in this order.
  static const std::vector<WorkstationApp>& all();
  bool operator==(const WorkstationApp&) const = default;
};

}  // namespace quarro::app
