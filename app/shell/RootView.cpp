#include "shell/RootView.hpp"

#include "auth/AuthSession.hpp"
#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "shell/PushNotifications.hpp"
#include "shell/SignInScreen.hpp"

namespace quarro::app {

using namespace platform::ui;

RootState rootState(bool isRestoring, bool isSignedIn) {
  if (isRestoring) return RootState::restoring;
  return isSignedIn ? RootState::signedIn : RootState::signedOut;
}

View RootView::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto& p = palette(ctx.environment());
        auto* auth = d.auth;
        auto state = rootState(auth->isRestoring.get(), auth->isSignedIn.get());
        View content = Rectangle().fill(p.base100);
        if (state == RootState::signedIn && d.shell)
          content = d.shell();
        else if (state == RootState::signedOut)
          content = SignInScreen{.lastError = auth->lastError.get(),
                                 .onSignIn = [auth] { auth->signIn(); },
                                 .siteRoot = d.siteRoot};
        bool signedIn = auth->isSignedIn.get();
        bool signedOut = state == RootState::signedOut;
        return content
            .onChange(signedOut, std::function<void(const bool&, const bool&)>(
                                     [shown = d.onSignInShown](const bool&, const bool& now) {
                                       if (now && shown) shown();
                                     }))
            // Push registration follows every change of the signed-in state, signing out included.
            .task(signedIn ? "push.signedIn" : "push.signedOut",
                  [auth, signedIn] {
                    return PushNotifications::shared().update(signedIn,
                                                              [auth] { return auth->validAccessToken(); });
                  })
            // A window's session starts out restoring, so a sign-in screen already there at the first display
            // (the stored session was read before it) has come up as much as one that follows it.
            .onAppear([signedOut, shown = d.onSignInShown] {
              if (signedOut && shown) shown();
            });
      },
      "RootView");
}

}  // namespace quarro::app
