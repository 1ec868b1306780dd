// Links of the app's own scheme that the desktop hands over. They come from outside, so they are read
// strictly: only the sign-in callback and the return from the web checkout act; anything else is ignored.
#pragma once

#include <string_view>

namespace quarro::platform::webauth {
class WebAuthenticator;
}

namespace quarro::app {

enum class AppLink { none, signInCallback, checkoutReturned };

// "app.quarro://oauth/callback?..." is the sign-in callback; "app.quarro://checkout..." the checkout return.
AppLink classifyAppLink(std::string_view url);

// Hands the sign-in callback to the waiting sign-in and posts the checkout return (WorkspaceScreen's
// "quarroCheckoutReturned"); answers what the link was.
AppLink routeAppLink(std::string_view url, platform::webauth::WebAuthenticator& signIn);

}  // namespace quarro::app
