// The settings page: eight sections under the page header (profile, appearance, security, SSH keys with
// terminal access, the assistant connector, job e-mails, usage analytics, account deletion), the loads it
// runs each time it is shown, its sheets and the account-deletion dialog. It owns the account models, made
// the first time the page is built and kept while it stays in the window; the session is the app's.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"

#include "account/AccountServices.hpp"
#include "auth/Analytics.hpp"
#include "models/ServiceRef.hpp"
#include "quarro/platform/ui/View.hpp"
#include "terminal/TerminalAccess.hpp"

namespace quarro::app {

class AuthSession;

// Where a page keeps its models and view state: a shell that takes the page out of the window when another
// page is chosen hands in the same memory each time, so coming back shows the earlier values (and typed
// text) while the page loads again. One memory serves one signed-in session. Without one the page keeps
// them in its own view state.
class SettingsScreenMemory {
 public:
  std::shared_ptr<void> models;  // made by the page on its first build
};

struct SettingsScreen {
  AuthSession* auth = nullptr;  // the app's one session; outlives the page
  std::optional<std::string> orgName;
  bool noOrganization = false;

  // The app's own unless tests and the screenshots replace them.
  AccountServices services;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  ServiceRef<TerminalAccess> terminal = TerminalAccess::shared();
  ServiceRef<platform::defaults::DefaultsStore> defaults = platform::defaults::DefaultsStore::standard();
  ServiceRef<Analytics> analytics = Analytics::shared();
  std::shared_ptr<SettingsScreenMemory> memory;  // the page's own view state when null

  // "Quarro " and the version of this build ("dev" when it has none).
  static std::string versionLine();

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
