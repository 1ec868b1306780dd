// The command-line tool shipped beside the app: hands it the signed-in session, has it set up SSH, reads
// back the host aliases it wrote, and signs it out again. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "models/ServiceRef.hpp"

namespace quarro::app {

class AuthSession;

class TerminalAccess : public platform::ui::ObservableObject {
 public:
  struct Status {
    enum class Kind { failed, idle, unavailable, working, ready };
    Kind kind = Kind::idle;
    std::string message;  // only for `failed`, shown as it is

    static Status failed(std::string message) { return {Kind::failed, std::move(message)}; }
    bool operator==(const Status&) const = default;
  };

  // What a set-up reaches outside; tests fill it with their own tool, home and names.
  struct Services {
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    std::function<std::optional<std::filesystem::path>()> tool;
    // The tool's whole environment, asked anew for every start (the analytics switch may change).
    std::function<std::map<std::string, std::string>()> toolEnvironment;
    // This computer's name for the key's label; may block, so it is asked off the main executor.
    std::function<std::string()> computerName;
    std::filesystem::path home;
  };

  explicit TerminalAccess(Services services);

  // The app's one instance, made on first use on the main executor.
  static TerminalAccess& shared();

  platform::ui::Published<Status> status{*this, Status{}};
  platform::ui::Published<std::vector<std::string>> hosts{*this, {}};

  // The tool beside the app when this process may run it and no other user can change it.
  static std::optional<std::filesystem::path> bundledCLI();
  // The same for the tool in a given folder.
  static std::optional<std::filesystem::path> bundledCLI(const std::filesystem::path& folder);
  // Only shown for the user to copy; never run.
  static std::string installCommand();
  static std::string installCommand(const std::optional<std::filesystem::path>& tool);

  // Signs the tool in with the session's refresh token and has it set up SSH; never fails. A call while
  // one runs returns at once and changes nothing.
  platform::dispatch::Async<void> run(AuthSession& auth);
  platform::dispatch::Async<void> run(
      std::function<platform::dispatch::Async<std::optional<std::string>>()> refreshToken);
  // Reads ~/.quarro/ssh_config and publishes its host aliases before it returns.
  void refreshHosts();

  // Signs the tool shipped beside the app out (`quarro logout`), in the background, once a set-up still
  // running has ended; its exit status and output are ignored. Nothing when the tool is missing.
  static void signOut();
  // The same with a given tool and its whole environment; the task ends when the tool has.
  static platform::dispatch::Task signOut(std::optional<std::filesystem::path> tool,
                                          std::map<std::string, std::string> environment,
                                          platform::dispatch::MainExecutor& main,
                                          platform::dispatch::Task after = {});

  // The last non-empty line of some output, trimmed; none when there is none or it is not UTF-8.
  static std::optional<std::string> lastLine(std::string_view output);
  // A failed step's sentence: the detail without the tool's "quarro: ", else "Setup failed at <step>.".
  static std::string failureMessage(std::string_view step, std::string_view detail);
  // The key's label from the computer's name: trimmed, "Mac" when blank.
  static std::string deviceLabel(std::string_view computerName);

  // The set-up running now, if any (sign-out waits for it).
  const platform::dispatch::Task& current() const { return current_; }

 private:
  Services environment_;
  bool inFlight_ = false;
  platform::dispatch::Task current_;
};

struct SSHConfigHosts {
  // The host aliases of ssh configuration text, in file order, each once; patterns are skipped.
  static std::vector<std::string> aliases(std::string_view text);
};

}  // namespace quarro::app
