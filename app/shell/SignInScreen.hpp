// The page a signed-out window shows: the logo, the heading, one sign-in button, the last sign-in error
// and the consent caption with links to the terms and the privacy policy.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct SignInScreen {
  std::optional<std::string> lastError;
  std::function<void()> onSignIn;
  // The web site the caption links to, without a trailing slash.
  std::string siteRoot;

  // The caption's Markdown source.
  static std::string consentMarkdown(const std::string& siteRoot);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
