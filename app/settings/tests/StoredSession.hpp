// A signed-in AuthSession restored from a stored token bundle, as at a launch after an earlier sign-in: no
// sign-in service is asked, the access token stays valid for years and the claims are the given ones.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/keychain/MemoryKeychain.hpp"
#include "quarro/platform/security/RandomSource.hpp"
#include "quarro/platform/webauth/RecordingBrowserOpener.hpp"
#include "quarro/platform/webauth/WebAuthenticator.hpp"

#include "auth/Analytics.hpp"
#include "auth/AuthSession.hpp"
#include "auth/TokenStore.hpp"

namespace quarro::app::settings_testing {

// An unsigned ID token carrying these claims (the session only reads them).
inline std::string idToken(const nlohmann::json& claims) {
  auto part = [](const std::string& text) {
    return platform::foundation::base64Encode(text, platform::foundation::Base64Style::url);
  };
  return part(R"({"alg":"none"})") + "." + part(claims.dump()) + ".sig";
}

class StoredSession {
 public:
  // `eventsBaseUrl` takes the usage events (the fake orchestrator's base URL).
  StoredSession(platform::dispatch::MainExecutor& main, platform::dispatch::Clock& clock,
                std::string accessToken, const nlohmann::json& claims, std::string eventsBaseUrl,
                UrlSession http, std::string refreshToken = "refresh-1")
      : tokens(std::make_shared<TokenStore>(std::make_shared<platform::keychain::MemoryKeychain>())),
        analytics({.defaults = defaults,
                   .baseUrl = std::move(eventsBaseUrl),
                   .session = http,
                   .main = main,
                   .clock = clock}),
        webAuth(main.executor(), browser) {
    TokenBundle bundle{.access = std::move(accessToken),
                       .refresh = std::move(refreshToken),
                       .id = idToken(claims),
                       .expiresAt = std::chrono::system_clock::now() + std::chrono::hours(24 * 3650),
                       .subject = claims.value("sub", "")};
    tokens->save(bundle);
    AuthServices env{.main = main,
                     .clock = clock,
                     .client = OAuthClient::standard(http),
                     .tokens = *tokens,
                     .webAuth = webAuth,
                     .analytics = analytics,
                     .random = platform::security::systemRandom()};
    session = std::make_unique<AuthSession>(std::move(env));
  }

  platform::defaults::DefaultsStore defaults;  // in memory: the analytics switch and the theme
  std::shared_ptr<TokenStore> tokens;
  Analytics analytics;
  platform::webauth::RecordingBrowserOpener browser;
  platform::webauth::WebAuthenticator webAuth;
  std::unique_ptr<AuthSession> session;
};

}  // namespace quarro::app::settings_testing
