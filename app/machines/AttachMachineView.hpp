// The attach-a-machine dialog: the machine's name, its GPU memory and then its system RAM from the size
// catalogue, and the saved environment version it starts from. It sends nothing itself: the owner gets the
// choice through callbacks, feeds back a failure or a save under way, and closes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/Catalog.hpp"
#include "models/EnvVersion.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

// Applications the workspace holds that the version a machine would start from lacks.
struct AttachUnsavedWarning {
  std::string title;
  std::string body;
  std::int64_t nextVersion = 0;  // the number the save will give
  bool operator==(const AttachUnsavedWarning&) const = default;
};

struct AttachMachineView {
  std::optional<Catalog> catalog;
  std::int64_t currentEnv = 0;
  std::optional<std::int64_t> pinnedEnv;
  std::vector<EnvVersion> versions;
  std::function<bool(const std::string& sizeId)> isSizeAvailable;  // every size when empty
  std::optional<std::string> error;
  // Empty: no warning is ever asked for.
  std::function<std::optional<AttachUnsavedWarning>(std::int64_t version)> unsaved;
  std::optional<std::int64_t> savingVersion;
  std::function<void()> onCancel;
  // An absent version means the current one.
  std::function<void(const std::string& name, const CatalogSize& size, std::optional<std::int64_t> version)>
      onAttach;
  // Empty: the save-then-attach road is not offered.
  std::function<void(const std::string& name, const CatalogSize& size)> onSaveAndAttach;

  static constexpr const char* nameRefusalText =
      "A machine's name is its address: lowercase letters, digits and hyphens.";

  // Spaces and tabs trimmed at both ends, lower-cased, cut to 30 characters.
  static std::string normalizedName(std::string_view typed);
  // One to 30 lower-case letters, digits and hyphens, with no hyphen first or last.
  static bool nameOK(std::string_view name);
  static std::optional<std::string> nameRefusal(std::string_view name);

  // The middle GPU-memory level of the catalogue and its cheapest size.
  struct Size {
    std::int64_t vramMb = 0;
    std::string sizeId;
    bool operator==(const Size&) const = default;
  };
  static Size defaultSize(const std::optional<Catalog>& catalog);
  // The size of that id at that level, else the level's first; none for an empty level.
  static std::optional<CatalogSize> selected(const std::optional<Catalog>& catalog, std::int64_t vramMb,
                                             const std::string& sizeId);
  // " · $1.23/hr", or empty without a size.
  static std::string rateSuffix(const std::optional<CatalogSize>& size);
  // The current version, then every other completed one from the highest down, then a chosen one not
  // listed yet.
  static std::vector<std::int64_t> envChoices(std::int64_t currentEnv,
                                              const std::vector<EnvVersion>& versions,
                                              std::optional<std::int64_t> chosenEnv);
  // "Promoted 3 h ago" for a version with a readable date.
  static std::optional<std::string> promoted(const std::vector<EnvVersion>& versions, std::int64_t version,
                                             std::chrono::system_clock::time_point now);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
