// The page a member sees while no workspace of the organization is shared with them.
#pragma once

#include <string>
#include <vector>

#include "models/PersonRef.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct NothingSharedView {
  std::string orgName;
  std::vector<PersonRef> owners;

  static std::string detail(const std::vector<PersonRef>& owners);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
