/*
 * Builds the contents of three settings cards and the two bindings that connect their controls to
 * the page's state. The bindings keep no copy of a value: each read and write goes to the stored
 * text or the shared flag. The analytics and theme views hold only their binding. The deletion
 * view instead takes a snapshot of the account, so it has to be built again when the account
 * changes.
 */
#include "settings/SettingsCards.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {

using namespace platform::ui;

// The text is compared exactly, so "Light" with a capital reads as `system`. Writing stores the
// theme's raw value, and reading alone never rewrites an unknown text.
Binding<AppTheme> SettingsCards::themeBinding(Binding<std::string> themeRaw) {
  return Binding<AppTheme>(
      [themeRaw] {
        auto raw = themeRaw.get();
        return raw == "light" ? AppTheme::light : raw == "dark" ? AppTheme::dark : AppTheme::system;
      },
      [themeRaw](AppTheme theme) { themeRaw.set(std::string(rawValue(theme))); });
}

Binding<bool> SettingsCards::analyticsBinding(std::shared_ptr<bool> enabled,
                                              std::function<void(bool)> setEnabled) {
  // Both closures share ownership of the flag, so it lives as long as any copy of the binding.
  return Binding<bool>([enabled] { return *enabled; },
                       [enabled, setEnabled](bool on) {
                         *enabled = on;
                         // The flag is already changed at this point, so code that `setEnabled`
                         // runs and that reads the flag sees the new value.
                         setEnabled(on);
                       });
}

// The switch has an empty title because the text beside it does that job; the accessibility label
// gives screen readers the name.
View SettingsCards::usageAnalytics(Binding<bool> enabled) {
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    return VStack(
        16, HAlign::leading,
        {HStack(
             16, VAlign::center,
             {VStack(
                  3, HAlign::leading,
                  {Text("Send usage analytics")
                       .font(TypeScale::bodyLarge(FontWeight::medium))
                       .foregroundColor(p.content),
                   Text("Which screens you open and what you do there. Linked to your account, never to your "
                        "name or email.")
                       .font(TypeScale::body())
                       .foregroundColor(p.muted)
                       .fixedSize(false, true)}),
              Spacer(12), Toggle("", enabled).accessibilityLabel("Send usage analytics").tint(p.primary)}),
         Text("In a terminal, set QUARRO_TELEMETRY=0 to turn it off for the quarro command.")
             .font(TypeScale::callout())
             .foregroundColor(p.subtle)});
  });
}

// The `false` keeps the switch at its natural width, so the spacer can push it to the far edge.
View SettingsCards::appearance(Binding<AppTheme> theme) {
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    return HStack(
        16, VAlign::center,
        {VStack(3, HAlign::leading,
                {Text("Theme").font(TypeScale::bodyLarge(FontWeight::medium)).foregroundColor(p.content),
                 Text("System follows the setting on this computer.")
                     .font(TypeScale::body())
                     .foregroundColor(p.muted)
                     .fixedSize(false, true)}),
         Spacer(12), ThemeSwitch(theme, false)});
  });
}

// The account is read here and only the copies go into the closure, so the reference need not
// outlive this call.
View SettingsCards::deleteAccount(const AccountViewModel& account, bool promptOpen,
                                  std::function<void()> onDelete) {
  auto deleting = *account.deleting;
  auto deleteError = *account.deleteError;
  auto refusal = *account.deletionRefusal;
  auto canDelete = account.canDeleteAccount();
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> rows{
        Text("Every organization only you are in is deleted with its workspaces. You are taken "
             "out of the others, whose work stays.")
            .font(TypeScale::body())
            .foregroundColor(p.muted)
            .fixedSize(false, true)};
    // A failed deletion is reported before the standing refusal when both exist. With the dialog
    // open neither is shown here, so the same failure does not appear twice.
    auto reason = deleteError ? deleteError : refusal;
    if (!promptOpen && reason)
      rows.push_back(Text(*reason).font(TypeScale::body()).foregroundColor(p.error).fixedSize(false, true));
    std::string title = deleting ? "Deleting…" : "Delete account";
    // Two tests set the look: `canDelete` decides whether the button works, while only a refusal
    // fades it to 0.4. The title is also the accessibility label, so the change to "Deleting…" is
    // read out too.
    rows.push_back(DangerButton(title, "trash", onDelete)
                       .disabled(!canDelete)
                       .opacity(refusal ? 0.4 : 1)
                       .accessibilityLabel(title));
    return VStack(16, HAlign::leading, rows);
  });
}

}  // namespace quarro::app
