// The small views the settings page and its sheets are built from. None holds a model: values come in,
// actions go out through callbacks and bindings.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "account/DeviceSession.hpp"
#include "design/AppTheme.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"
#include "settings/SSHKey.hpp"

namespace quarro::app {

// A heading column 260 wide (title and detail) beside the section's content.
platform::ui::View SettingsSection(std::string title, std::string detail, platform::ui::View content);
platform::ui::View SettingsCard(double spacing, std::vector<platform::ui::View> content);
platform::ui::View SettingRow(std::string title, std::string subtitle, platform::ui::View action);
platform::ui::View EditableField(std::string label, platform::ui::Binding<std::string> text,
                                 std::string placeholder);
platform::ui::View ReadonlyField(std::string label, std::string value);
platform::ui::View ThemeSwitch(platform::ui::Binding<AppTheme> selection, bool fillWidth);
platform::ui::View OutlineButton(std::string title, std::function<void()> action);
platform::ui::View DangerButton(std::string title, std::optional<std::string> systemImage,
                                std::function<void()> action);
platform::ui::View CodeLine(std::string text, bool wraps);
platform::ui::View OnBadge();
platform::ui::View StatusBadge(std::string text);
platform::ui::View DeviceRow(DeviceSession device, bool revoking, std::function<void()> onRevoke);
platform::ui::View SSHKeyRow(SSHKey key, bool removing, std::function<void()> onRemove);

struct SettingsRows {
  // The symbol shown for a device's platform (any capitals).
  static std::string deviceImage(std::string_view platform);
  // A key's label, or its type when it has none.
  static std::string keyName(const SSHKey& key);
  // "Mar 5, 2025" in this computer's time zone; empty without a readable time.
  static std::string keyAdded(const std::optional<std::string>& createdAt);
};

}  // namespace quarro::app
