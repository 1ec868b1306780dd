/*
 * Draws the security card from three models it does not own, so they must outlive its views. The
 * sign-in provider decides the upper part: an e-mail account gets password and two-factor rows,
 * others get a sentence naming who manages them. Both forms end with the same device list. Buttons
 * prepare the model first and set the page's flag second, so a sheet opens on fresh state.
 */
#include "settings/SecurityCard.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "settings/ProfileCard.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

View divider(const Palette& p) {
  return Rectangle().fill(p.base300).frame(std::nullopt, 1).fillWidth();
}

View smallProgress(const Palette& p) {
  return ProgressView().controlSize(ControlSize::small).tint(p.primary);
}

}  // namespace

View SecurityCard::body() const {
  // The closure holds a copy of the whole card, because it can run after this object is gone. The
  // model pointers and bindings in the copy still lead to the page's own state.
  return EnvironmentReader([card = *this](const Environment& env) {
    auto& p = palette(env);
    if (card.provider.kind() != SignInProvider::Kind::emailPassword) {
      return VStack(16, HAlign::leading,
                    {Text("Your password and two-factor authentication are managed by your " +
                          ProfileCard::providerLabel(card.provider) + " account.")
                         .font(TypeScale::body())
                         .foregroundColor(p.muted)
                         .fixedSize(false, true),
                     divider(p), card.activeDevices()});
    }
    auto* twoFactor = card.twoFactor;
    // The spinner stands in until the two-factor state is no longer loading, so neither button is
    // offered before the answer.
    View control = smallProgress(p);
    if (!twoFactor->enabled->isLoading()) {
      if (!twoFactor->isEnabled()) {
        control = OutlineButton("Enable", [twoFactor, show = card.show2FAEnroll] {
          // This runs before the flag is set, so the enrolment sheet does not open on what an
          // earlier attempt left.
          twoFactor->cancelEnroll();
          show.set(true);
        });
      } else {
        control = HStack(12, VAlign::center,
                         {OnBadge(), OutlineButton("Disable", [twoFactor, show = card.show2FADisable] {
                            // The message of an earlier attempt is cleared before the dialog
                            // shows.
                            twoFactor->error = std::nullopt;
                            show.set(true);
                          })});
      }
    }
    return VStack(
        16, HAlign::leading,
        {SettingRow("Password", "Change your account password.",
                    OutlineButton("Change",
                                  [model = card.passwordChange, show = card.showPasswordChange] {
                                    model->reset();
                                    show.set(true);
                                  })),
         divider(p),
         SettingRow("Two-factor authentication", "Use an authenticator app for one-time codes.", control),
         divider(p), card.activeDevices()});
  });
}

View SecurityCard::activeDevices() const {
  return EnvironmentReader([card = *this](const Environment& env) {
    auto& p = palette(env);
    auto& devices = *card.devices;
    std::vector<View> header{
        Text("Active devices").font(TypeScale::bodyLarge(FontWeight::medium)).foregroundColor(p.content),
        Spacer()};
    // With no sessions listed, whether still loading, failed or empty, there is no button to sign
    // them out.
    if (!devices.sessions->empty())
      header.push_back(Button([show = card.confirmingSignOutAll] { show.set(true); },
                              Text("Sign out all").font(TypeScale::body()).foregroundColor(p.muted)));
    std::vector<View> column{HStack(8, VAlign::center, header)};
    // One error line at most: the devices' own error comes before the listing's failure when both
    // are set.
    if (auto message = *devices.error ? *devices.error : devices.listing->failure())
      column.push_back(Text(*message).font(TypeScale::callout()).foregroundColor(p.error));
    // The spinner needs both a running load and an empty list, so a refresh keeps the rows on
    // screen. The rows also stay after a failed refresh, below the error line.
    if (devices.listing->isLoading() && devices.sessions->empty()) {
      column.push_back(smallProgress(p));
    } else if (!devices.sessions->empty()) {
      for (const auto& device : *devices.sessions) {
        // The callback and the id are copied into the button's closure, because `device` refers to
        // the list only during this loop. The id also serves as the row's identity.
        column.push_back(
            DeviceRow(device, devices.isRevoking(device.id), [revoke = card.revoke, id = device.id] {
              revoke(id);
            }).id(device.id));
      }
    } else if (!devices.listing->isFailed()) {
      // After a failed load the list is unknown: the error line above is all there is to say.
      column.push_back(Text("No active sessions.").font(TypeScale::body()).foregroundColor(p.muted));
    }
    // The header button only sets the flag that shows this dialog. `signOutAll` runs from the
    // destructive choice alone, and Cancel has nothing to undo.
    return VStack(12, HAlign::leading, column)
        .confirmationDialog("Sign out of all devices?", card.confirmingSignOutAll,
                            {AlertButton{"Sign out all", ButtonRole::destructive, card.signOutAll},
                             AlertButton{"Cancel", ButtonRole::cancel, [] {}}},
                            "This signs out every device, including this one.");
  });
}

}  // namespace quarro::app
