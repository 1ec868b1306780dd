// The dialog that hands an organization's ownership to one of its people; the user stays as a member.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/PersonRef.hpp"
#include "orgs/OrgPerson.hpp"
#include "orgs/TransferCopy.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct TransferDialog {
  std::string orgName;
  std::vector<OrgPerson> candidates;
  std::vector<std::string> workspaceNames;  // the workspaces the user keeps as a member
  std::optional<std::string> card;          // the card on file as the presenter words it
  TransferCopy::CardOwner cardOwner;
  std::vector<PersonRef> otherOwners;
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void(OrgPerson)> onTransfer;

  // The first member, else the first candidate, else nobody.
  static std::optional<std::string> defaultChoice(const std::vector<OrgPerson>& candidates);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
