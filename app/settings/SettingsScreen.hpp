// The settings page: eight sections under the page header (profile, appearance, security, SSH keys with
// terminal access, the assistant connector, job e-mails, usage analytics, account deletion), the loads it
// runs each time it is shown, its sheets and the account-deletion dialog. It owns the account models, made
// the first time the page is built and kept while it stays in the window; the session is the app's.
#pragma once

#include <optional>
#include <string>

#include <quarro/platform/defaults/DefaultsStore.hpp>
#include <quarro/platform/dispatch/MainExecutor.hpp>

#include "account/AccountServices.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

class Analytics;
class AuthSession;
class TerminalAccess;

struct SettingsScreen {
  AuthSession* auth = nullptr;  // the app's one session; outlives the page
  std::optional<std::string> orgName;
  bool noOrganization = false;

  // What the app leaves empty (the standard ones) and tests and the screenshots replace.
  AccountServices services;
  platform::dispatch::MainExecutor* main = nullptr;       // the shared one when null
  TerminalAccess* terminal = nullptr;                     // TerminalAccess::shared() when null
  platform::defaults::DefaultsStore* defaults = nullptr;  // the standard store when null
  Analytics* analytics = nullptr;                         // Analytics::shared() when null

  // "Quarro " and the version of this build ("dev" when it has none).
  static std::string versionLine();

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
