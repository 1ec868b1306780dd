/*
 * Builds the list once, on the first call, and hands out references to it.
 */
#include "machines/MachineApps.hpp"

namespace quarro::app {

const std::vector<WorkstationApp>& MachineApps::all() {
  static const std::vector<WorkstationApp> apps{
      {"comfyui", "ComfyUI"}, {"jupyterlab", "JupyterLab"}, {"aitoolkit", "AI Toolkit"}};
  return apps;
}

}  // namespace quarro::app
