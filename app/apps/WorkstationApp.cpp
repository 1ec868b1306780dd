/*
 * Holds the fixed list of browser applications, built on first call and then shared.
 */
#include "apps/WorkstationApp.hpp"

namespace quarro::app {

const std::vector<WorkstationApp>& WorkstationApp::all() {
  static const std::vector<WorkstationApp> apps{
      {"comfyui", "ComfyUI"}, {"jupyterlab", "JupyterLab"}, {"aitoolkit", "AI Toolkit"}};
  return apps;
}

}  // namespace quarro::app
