/*
 * Signs the bundled command-line tool out by running its "logout" command in the background. The
 * plain signOut() gathers the app's own tool path, environment and executor, and the second
 * overload does the launch with whatever it is given.
 */
#include "settings/TerminalAccess.hpp"

#include <quarro/platform/defaults/DefaultsStore.hpp>
#include <quarro/platform/desktop/BundledTool.hpp>
#include <quarro/platform/dispatch/MainExecutor.hpp>
#include <quarro/platform/process/Run.hpp>

#include "auth/AnalyticsIdentity.hpp"

namespace quarro::app {

void TerminalAccess::signOut() {
  auto enabled = AnalyticsIdentity::isEnabled(platform::defaults::DefaultsStore::standard());
  (void)signOut(platform::desktop::bundledTool(), AnalyticsIdentity::cliEnvironment(enabled),
                platform::dispatch::MainExecutor::shared().executor());
}

platform::dispatch::Task TerminalAccess::signOut(std::optional<std::filesystem::path> tool,
                                                 std::map<std::string, std::string> environment,
                                                 const boost::asio::any_io_executor& executor) {
  // Without a bundled tool there is nothing to run, and the caller gets an empty task.
  if (!tool) return {};
  // The child gets only the variables in environment, so one the tool needs must be put there by
  // the caller.
  platform::process::LaunchOptions options{.program = tool->string(),
                                           .arguments = {"logout"},
                                           .inheritEnvironment = false,
                                           .setEnvironment = std::move(environment),
                                           .standardInput = platform::process::Stdio::null,
                                           .standardOutput = platform::process::Stdio::null,
                                           .standardError = platform::process::Stdio::null};
  // The outcome is dropped, so a failed logout goes unreported.
  return platform::dispatch::spawn(
      executor, [options = std::move(options)]() mutable -> platform::dispatch::Async<void> {
        (void)co_await platform::process::runAsync(std::move(options));
      });
}

}  // namespace quarro::app
