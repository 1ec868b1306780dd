// The two dialogs around saved environment versions: saving the workspace as a new version, with what the
// snapshot takes and leaves, and describing one version. Each keeps only its text; the host decides what
// Cancel and Save do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct SaveEnvironmentView {
  std::int64_t nextVersion = 1;
  std::optional<std::int64_t> currentVersion;  // none while machines start from the plain image
  bool busy = false;
  std::function<void()> onCancel;
  std::function<void(std::string description)> onSave;
  std::string description;  // the text the dialog starts with

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct DescribeVersionView {
  std::int64_t version = 0;
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void(std::string description)> onSave;
  std::string text;  // the version's description the dialog starts with

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
