// The form that names, prices and creates a new workspace, as a dialog or on the first-run page. Everything
// it decides comes from the workspace model; the organization's members from the organizations model.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

#include "models/ServiceRef.hpp"
#include "orgs/Org.hpp"
#include "orgs/OrgPeople.hpp"

namespace quarro::app {

class OrgsViewModel;
class WorkstationsViewModel;

struct CreateWorkspaceView {
  WorkstationsViewModel* model = nullptr;
  OrgsViewModel* orgs = nullptr;  // none: no members to offer
  std::optional<Org> org;
  bool showHeading = true;
  std::optional<bool> showRates;  // like showHeading when absent
  std::function<void()> onDone;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  // Members who are not owners, when the people of `orgId` are the ones loaded.
  static std::vector<OrgPerson> members(const std::optional<std::string>& orgId,
                                        const std::optional<std::string>& peopleOrgId,
                                        const std::optional<OrgPeople>& people);
  // The ticked subjects still listed as members, in member order.
  static std::vector<std::string> accessList(const std::vector<OrgPerson>& members,
                                             const std::set<std::string>& ticked);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
