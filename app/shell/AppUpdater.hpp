// Self-update in its smallest form: off unless an update feed and the public key that signs updates are
// configured. The feed names the newest version, where its program file is and the file's Ed25519
// signature; a newer version is offered, and installed only when the downloaded file's signature verifies
// against the configured key. Installing replaces this program's file; the new version runs from the next
// launch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/security/Ed25519PublicKey.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "orchestrator/UrlSession.hpp"
#include "shell/CrashReportingSetup.hpp"

namespace quarro::app {

struct UpdateSettings {
  static constexpr const char* feedVariable = "QUARRO_UPDATE_FEED";
  // The raw 32-byte Ed25519 key in standard Base64.
  static constexpr const char* publicKeyVariable = "QUARRO_UPDATE_PUBLIC_KEY";

  std::string feedUrl;
  platform::security::Ed25519PublicKey publicKey;

  // Both set and the key readable, else none (and updates stay off).
  static std::optional<UpdateSettings> fromEnvironment(
      const EnvironmentLookup& lookup = processEnvironment());
};

// The feed's answer: {"version": "1.2.3", "url": "https://…", "signature": "<Base64>"}.
struct UpdateOffer {
  std::string version;
  std::string url;
  std::string signature;  // Base64 of the 64 signature bytes

  static std::optional<UpdateOffer> fromJson(std::string_view text);
};

// Dotted numbers compared number by number ("0.10.0" is newer than "0.9.1"); anything else is never newer.
bool isNewerVersion(std::string_view candidate, std::string_view current);

class AppUpdater : public platform::ui::ObservableObject {
 public:
  enum class State { off, idle, checking, upToDate, available, downloading, installed, failed };

  // Set in the test runs of the app so that no check starts by itself there.
  static constexpr const char* underTestVariable = "QUARRO_UNDER_TEST";

  AppUpdater(std::optional<UpdateSettings> settings, std::filesystem::path program, UrlSession session,
             std::string currentVersion);

  // The app's one updater: configured from the environment, replacing the running program's file.
  static AppUpdater& shared();
  // False when the test variable is present, whatever its value.
  static bool startsWithApp(const EnvironmentLookup& lookup = processEnvironment());

  platform::ui::Published<State> state{*this, State::off};
  platform::ui::Published<bool> canCheckForUpdates{*this, false};
  // What the update window says about the state, and whether it tells of a failure (a download that did not
  // finish leaves the offer standing, so the state alone does not say).
  platform::ui::Published<std::string> message{*this};
  platform::ui::Published<bool> messageIsFailure{*this, false};

  bool isConfigured() const { return settings_.has_value(); }
  const std::optional<UpdateOffer>& offer() const { return offer_; }

  platform::dispatch::Async<void> checkForUpdates();
  // Downloads the offered version, checks its signature and replaces the program's file.
  platform::dispatch::Async<void> install();

 private:
  void settle(State next, std::string text, bool failure = false);

  std::optional<UpdateSettings> settings_;
  std::filesystem::path program_;
  UrlSession session_;
  std::string currentVersion_;
  std::optional<UpdateOffer> offer_;
};

}  // namespace quarro::app
