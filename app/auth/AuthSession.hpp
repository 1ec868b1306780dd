// The signed-in session of the app: restores the stored tokens at launch, signs in through the sign-in
// service's page in the browser (authorization code with PKCE and a state value), keeps the tokens in
// memory and in the keychain, hands every caller a token valid for at least 30 more seconds (refreshing it
// first when needed, one refresh for all callers at a time, and while the service fails one attempt after
// another on a back-off shared by every caller), publishes the ID token's claims and signs out.
// Main thread only; the root view owns it, and it must outlive the awaits of its operations.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/dispatch/TaskGroup.hpp"
#include "quarro/platform/security/RandomSource.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"
#include "quarro/platform/webauth/WebAuthenticator.hpp"

#include "auth/Analytics.hpp"
#include "auth/OAuthClient.hpp"
#include "auth/SignInProvider.hpp"
#include "auth/TokenStore.hpp"
#include "models/ServiceRef.hpp"

namespace quarro::app {

// What the session is built on: each the app's own unless a test hands in its own.
struct AuthServices {
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
  OAuthClient client = OAuthClient::standard();
  ServiceRef<TokenStore> tokens = sharedTokenStore();
  // Also fed the app-scheme links the desktop hands over.
  ServiceRef<platform::webauth::WebAuthenticator> webAuth = sharedWebAuthenticator();
  ServiceRef<Analytics> analytics = Analytics::shared();
  ServiceRef<platform::security::RandomSource> random = platform::security::systemRandom();
  // What sign-out means elsewhere, filled by the shell: called with the token before it is dropped, to remove
  // the push registration made with it; then, once it is dropped, to sign the command-line tool out and close
  // the tunnels opened through it.
  std::function<void(const std::string&)> unregisterPush;
  std::function<void()> signOutTool;

  // The app's token store in the keychain.
  static TokenStore& sharedTokenStore();
  // The app's one web-authentication session, opening pages with xdg-open.
  static platform::webauth::WebAuthenticator& sharedWebAuthenticator();
};

class AuthSession : public platform::ui::ObservableObject {
 public:
  static constexpr const char* callbackScheme = "app.quarro";
  static constexpr std::chrono::seconds refreshMargin{30};
  // The wait before the next refresh after a failed one: doubled from the first to the longest.
  static constexpr std::chrono::seconds firstRetry{2};
  static constexpr std::chrono::seconds longestRetry{30};

  // Starts restoring the stored tokens.
  explicit AuthSession(AuthServices services = {});
  ~AuthSession() override;

  platform::ui::Published<bool> isSignedIn{*this, false};
  platform::ui::Published<bool> isRestoring{*this, true};
  platform::ui::Published<std::string> subject{*this};
  platform::ui::Published<std::optional<std::string>> lastError{*this};
  platform::ui::Published<std::string> email{*this};
  platform::ui::Published<std::string> displayName{*this};
  platform::ui::Published<SignInProvider> provider{*this};
  platform::ui::Published<std::string> picture{*this};
  // The last refresh failed without a refusal (no answer, a server error): the session is kept and the
  // refresh tried again. Cleared by the next answer.
  platform::ui::Published<bool> serviceUnreachable{*this, false};

  // Opens the sign-in page; the outcome arrives later in isSignedIn and lastError. A sign-in still waiting
  // is abandoned: its callback is ignored.
  void signIn();
  // Signs out at once; the follow-up work runs in the background. A token answer still on its way is
  // dropped.
  void signOut(bool byUser);

  // A bearer token valid for at least 30 more seconds; nothing when signed out or when the service refused
  // the refresh token (which signs out). While the service cannot be reached the session is kept and the
  // caller waits with every other for the refresh that works.
  platform::dispatch::Async<std::optional<std::string>> validAccessToken();
  // The stored refresh token, unless empty.
  platform::dispatch::Async<std::optional<std::string>> currentRefreshToken();
  // Refreshes whatever the expiry, so that the claims are read again; failures change nothing.
  platform::dispatch::Async<void> refreshProfile();
  // Tries the waiting refresh now instead of at the end of its back-off.
  void retryNow();
  // email, displayName, provider and (unless the claim is empty) picture from an ID token.
  void applyClaims(const std::string& idToken);

  struct RefreshFlight;

 private:
  platform::dispatch::Async<void> restore();
  platform::dispatch::Async<void> finishSignIn(
      std::expected<std::string, platform::webauth::WebAuthError> result, std::string verifier,
      std::string state);
  platform::dispatch::Async<bool> persist(OAuthTokens tokens, std::optional<std::string> previousRefresh,
                                          std::uint64_t epoch);
  platform::dispatch::Async<std::optional<std::string>> sharedRefresh(bool forToken);
  platform::dispatch::Async<void> runRefresh(std::shared_ptr<RefreshFlight> flight);
  platform::dispatch::Async<void> waitForRestore();

  AuthServices env_;
  std::optional<TokenBundle> bundle_;
  platform::dispatch::TaskGroup tasks_;
  platform::dispatch::Task restoreTask_;
  platform::webauth::WebAuthSession webSession_;
  std::shared_ptr<RefreshFlight> flight_;
  // Failed refreshes in a row, and when the next may go.
  int failures_ = 0;
  platform::dispatch::Clock::TimePoint retryAt_{};
  // Counts sign-outs: an answer that set out under an earlier count is dropped.
  std::uint64_t epoch_ = 0;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
