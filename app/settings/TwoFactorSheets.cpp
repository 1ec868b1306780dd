/*
 * Builds the two dialogs that turn two-factor sign-in on and off, both driven by one shared view
 * model. The enrolment dialog asks the model for a key when it appears without one, draws what the
 * model holds, and moves between a key step and a code step kept in the component's own state. The
 * key, the busy flag and the error live in the model, so both steps see the same values. The main
 * buttons spawn model calls on the main executor, and a dialog closes itself only after its call
 * reports success. When the enrolment view disappears it cancels the enrolment.
 */
#include "settings/TwoFactorSheets.hpp"

#include "quarro/platform/dispatch/Task.hpp"

#include "design/DialogField.hpp"
#include "design/DialogShell.hpp"
#include "design/GhostButton.hpp"
#include "design/Palette.hpp"
#include "design/PrimaryActionButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "settings/AccountSheetParts.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {

using namespace platform::ui;
using platform::dispatch::Async;
using Parts = AccountSheetParts;

namespace {

// Side of the QR image and height of whatever stands in for it, so the dialog changes little in
// height when the image arrives. The image's padding of 8 on each side makes its tile 212.
constexpr double kKeyBox = 196;

// The QR code, or what stands in its place while the key is fetched, after a failure or without an image;
// then the key as text when there is one.
View keyArea(const TwoFactorViewModel& model, const Palette& p) {
  // The order of the tests matters: an image wins over the spinner, the spinner over an error, and
  // the fallback text is left for when none of them applies. The key below is decided separately,
  // so it can appear under any of the four.
  std::vector<View> items;
  const auto& secret = *model.secret;
  if (const auto& qr = *model.qr) {
    // Scaling without interpolation keeps the edges of the small squares sharp. The white
    // background comes after the padding, which gives the code a light margin on a dark theme too;
    // scanners need both.
    items.push_back(Image(qr)
                        .resizable()
                        .interpolation(ImageInterpolation::none)
                        .frame(kKeyBox, kKeyBox)
                        .accessibilityLabel("QR code")
                        .padding(8)
                        .background(Color::white())
                        .clipShape(RoundedRectangle(RadiusScale::control)));
  } else if (*model.busy) {
    items.push_back(
        ProgressView().controlSize(ControlSize::small).tint(p.primary).frame(std::nullopt, kKeyBox));
  } else if (const auto& error = *model.error) {
    items.push_back(Text(*error)
                        .font(TypeScale::callout())
                        .foregroundColor(p.error)
                        .multilineTextAlignment(TextAlignment::center)
                        .fixedSize(false, true)
                        .frame(std::nullopt, kKeyBox));
  } else {
    items.push_back(Text("Couldn't show the QR code \u2014 enter the key below.")
                        .font(TypeScale::body())
                        .foregroundColor(p.muted)
                        .multilineTextAlignment(TextAlignment::center)
                        .fixedSize(false, true)
                        .frame(std::nullopt, kKeyBox));
  }
  if (secret) {
    items.push_back(Text("Can't scan? Enter this key:").font(TypeScale::callout()).foregroundColor(p.subtle));
    items.push_back(Text(*secret)
                        .font(TypeScale::body().monospaced())
                        .foregroundColor(p.content)
                        .multilineTextAlignment(TextAlignment::center)
                        .fixedSize(false, true)
                        .textSelection());
  }
  return VStack(12, HAlign::center, std::move(items)).fillWidth();
}

}  // namespace

View TwoFactorEnrollSheet::body() const {
  return Component(
      [s = *this](BuildContext& ctx) {
        auto& p = palette(ctx.environment());
        // The sheet's own fields only seed these states. After that the buttons and the code field
        // change them.
        auto atCode = ctx.state(s.atCodeStep);
        auto code = ctx.state(s.code);
        // The code field takes the keyboard whenever its step shows.
        auto codeFocused = ctx.state(s.atCodeStep);
        auto model = s.model;
        auto auth = s.auth;
        View content;
        if (!atCode.get()) {
          // Both steps draw the same model error, so it is cleared on the way; otherwise a failure
          // from one step would show up under the other.
          auto next = [model, atCode, codeFocused] {
            model->error = std::nullopt;
            atCode.set(true);
            codeFocused.set(true);
          };
          // Continue stays disabled until the model holds a key, because there is nothing to
          // confirm a code against before that. A failed fetch therefore leaves Cancel as the way
          // on.
          content = VStack(
              16, HAlign::leading,
              {Parts::note("Scan the code with an authenticator app (Google Authenticator, 1Password, "
                           "Authy), then enter the 6-digit code it shows."),
               keyArea(*model, p),
               Parts::buttonRow(
                   GhostButton{"Cancel", s.onClose},
                   View(PrimaryActionButton{"Continue", false, false, next}).disabled(!*model->secret))});
        } else {
          // The closure holds the state handle and reads the text when the button is pressed, so
          // it sends what is typed then. The task is tied to the model's lifetime rather than to
          // this view.
          auto enable = [model, auth, code, executor = s.main->executor(), onClose = s.onClose] {
            platform::dispatch::spawn(executor, model->lifetime(),
                                      [model, auth, typed = code.get(), onClose]() mutable -> Async<void> {
                                        // A refused code leaves the dialog open at this step with
                                        // the model's error under the field. The callback is
                                        // tested too, since an empty std::function would throw
                                        // when called.
                                        if (co_await model->confirm(std::move(typed), auth) && onClose)
                                          onClose();
                                      });
          };
          // Only the step, the focus and the error change. The typed code and the key stay, so
          // Continue returns to the same text and the same key.
          auto back = [model, atCode, codeFocused] {
            model->error = std::nullopt;
            atCode.set(false);
            codeFocused.set(false);
          };
          content = VStack(
              16, HAlign::leading,
              {Parts::note("Enter the 6-digit code from your authenticator app."),
               View(DialogField{"123456", code, false}).focused(codeFocused), Parts::errorLine(*model->error),
               Parts::buttonRow(GhostButton{"Back", back},
                                Parts::mainButton("Enable", "Verifying…", *model->busy, enable))});
        }
        return View(DialogShell{"Set up two-factor", 420, content, s.onClose})
            .task(
                "two-factor-enroll",
                [model, auth]() -> Async<void> {
                  // A key already in the model is used as it is; only a model without one starts
                  // an enrolment.
                  if (!*model->secret) co_await model->startEnroll(auth);
                },
                TaskPriority::userInitiated)
            // However the sheet goes away, the key does not outlive it.
            .onDisappear([model] { model->cancelEnroll(); });
      },
      "TwoFactorEnrollSheet");
}

View TwoFactorDisableSheet::body() const {
  return Component(
      [s = *this](BuildContext&) {
        auto model = s.model;
        // Read at build time, this picks the button's title and disables it, so a second press
        // cannot start another request while the first one runs. Cancel is not disabled.
        bool busy = *model->busy;
        // Like Enable, this closes the dialog only when the call returns true; after a failure the
        // dialog stays and shows the model's error.
        auto turnOff = [model, auth = s.auth, executor = s.main->executor(), onClose = s.onClose] {
          platform::dispatch::spawn(executor, model->lifetime(), [model, auth, onClose]() -> Async<void> {
            if (co_await model->disable(auth) && onClose) onClose();
          });
        };
        return View(DialogShell{
            "Turn off two-factor?", 380,
            VStack(16, HAlign::leading,
                   {Parts::note("You'll sign in with just your password. You can turn it back on anytime."),
                    Parts::errorLine(*model->error),
                    Parts::buttonRow(GhostButton{"Cancel", s.onClose},
                                     DangerButton(busy ? "Turning off…" : "Turn off", std::nullopt, turnOff)
                                         .disabled(busy))}),
            s.onClose});
      },
      "TwoFactorDisableSheet");
}

}  // namespace quarro::app
