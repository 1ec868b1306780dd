// The command-line tool's side of the app's sign-in.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <quarro/platform/dispatch/Task.hpp>

namespace quarro::app {

struct TerminalAccess {
  // Signs the tool shipped beside the app out (`quarro logout`), in the background, with the analytics
  // switch in its environment; its exit status and output are ignored. Nothing when the tool is missing.
  static void signOut();
  // The same with a given tool and its whole environment; the task ends when the tool has.
  static platform::dispatch::Task signOut(std::optional<std::filesystem::path> tool,
                                          std::map<std::string, std::string> environment,
                                          const boost::asio::any_io_executor& executor);
};

}  // namespace quarro::app
