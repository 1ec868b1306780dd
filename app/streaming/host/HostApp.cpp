/*
 * Turns a parsed application list into id and title pairs, skipping an entry that lacks either
 * one.
 */
#include "streaming/host/HostApp.hpp"

namespace quarro::app {

std::vector<HostApp> HostApp::list(const XMLNode& root) {
  std::vector<HostApp> apps;
  for (const auto* app : root.all("App")) {
    auto id = app->firstText("ID");
    auto title = app->firstText("AppTitle");
    if (id && title) apps.push_back({std::move(*id), std::move(*title)});
  }
  return apps;
}

}  // namespace quarro::app
