// The setup steps around the catalogue: the checklist card with its step markers, the button that brings
// it back, the notice about applications not yet saved, the message strip, and the small spinner of cards
// and markers. They draw what they are given and call the actions they are given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

#include "apps/AppsChecklist.hpp"

namespace quarro::app {

struct SmallSpinner {
  std::optional<platform::ui::Color> tint;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct StepMarker {
  std::int64_t number = 1;
  AppsChecklist::Phase phase = AppsChecklist::Phase::later;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct ChecklistCard {
  AppsChecklist steps;
  std::int64_t nextVersion = 1;
  std::optional<std::int64_t> savingVersion;
  std::optional<std::string> saveBlocked;  // why saving is impossible now
  std::function<void()> onHide;
  std::function<void()> onSave;
  std::function<void()> onAttach;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct ShowSetupButton {
  std::function<void()> action;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct UnsavedNotice {
  std::string text;
  std::string saveTitle;
  std::optional<std::string> saveBlocked;
  std::function<void()> onSave;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct Banner {
  std::string text;
  platform::ui::Color tone;
  platform::ui::Color fill;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
