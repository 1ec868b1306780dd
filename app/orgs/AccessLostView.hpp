// The page that stands in for a workspace the user was just taken out of.
#pragma once

#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct AccessLostView {
  std::string workspaceName;
  std::string orgName;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
