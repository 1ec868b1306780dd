/*
 * Maps the updater's state to a fixed-size window: the state picks the buttons, and together with
 * `failure` it picks the look of the message and whether a progress bar shows. The values are a
 * copy taken when body() is called, and the window changes none of them; presses go out through
 * the close, install and check callbacks. The menu command at the end is separate and asks the
 * updater itself whether it is enabled.
 */
#include "shell/UpdateWindow.hpp"

#include "design/LogoMark.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;
using State = AppUpdater::State;

View UpdateWindow::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto& p = palette(ctx.environment());
        const bool busy = d.state == State::checking || d.state == State::downloading;
        // A failure can be set in a state other than `failed`. With `available` and a failure the
        // message turns into an error, yet the buttons stay Close and Install, because they follow
        // the state alone.
        const bool failed = d.failure || d.state == State::failed;
        auto secondary = [](std::string title, bool disabled, std::function<void()> action) {
          return PillButton{.title = std::move(title),
                            .kind = PillButton::Kind::outline(),
                            .disabled = disabled,
                            .action = std::move(action)}
              .body()
              .fixedSize();
        };
        // Holds the palette by reference, which is enough because it is called only during this
        // build; the returned button has its colours already.
        auto primary = [&p](std::string title, bool disabled, std::function<void()> action) {
          return PrimaryButton{.title = std::move(title),
                               .color = p.primary,
                               .foreground = p.primaryContent,
                               .disabled = disabled,
                               .action = std::move(action)}
              .body()
              .fixedSize();
        };
        // The leading spacer pushes the buttons to the right-hand end.
        std::vector<View> buttons{Spacer(0)};
        // There is no default case, so a compiler can warn when a new state isn't handled; such a
        // state would leave the row without buttons.
        switch (d.state) {
          case State::available:
          case State::downloading:
            // Both states share one pair of buttons: enabled when an update is available, disabled
            // by `busy` while it downloads, so the row doesn't change shape once Install is
            // pressed.
            buttons.push_back(secondary("Close", busy, d.onClose));
            buttons.push_back(primary("Install", busy, d.onInstall));
            break;
          case State::failed:
            buttons.push_back(secondary("Close", false, d.onClose));
            buttons.push_back(primary("Check again", false, d.onCheck));
            break;
          // The emphasis swaps with the outcome: after a failure checking again is the primary
          // button, here closing is.
          case State::upToDate:
            buttons.push_back(secondary("Check again", false, d.onCheck));
            buttons.push_back(primary("Close", false, d.onClose));
            break;
          case State::checking:
            buttons.push_back(secondary("Close", true, d.onClose));
            break;
          case State::off:
          case State::idle:
          case State::installed:
            buttons.push_back(primary("Close", false, d.onClose));
            break;
        }
        View message = Text(d.message).font(TypeScale::body()).fixedSize(false, true);
        // The message is wrapped together with the icon and then coloured, so one call tints both.
        if (failed)
          message = HStack(8, VAlign::top,
                           Image("exclamationmark.triangle")
                               .font(TypeScale::body(FontWeight::semibold))
                               .accessibilityLabel("Failed"),
                           message)
                        .foregroundColor(p.error);
        else
          message = message.foregroundColor(p.muted);
        std::vector<View> rows{HStack(12, VAlign::center, LogoMark{32},
                                      Text("Software update")
                                          .font(TypeScale::title3(FontWeight::semibold))
                                          .foregroundColor(p.content)),
                               message.fillWidth(Alignment::leading())};
        // The bar is given no fraction, so it shows that work is going on but not how much is
        // done.
        if (busy) rows.push_back(ProgressView(ProgressStyle::linear).tint(p.primary).fillWidth());
        // Takes up the spare height, so the buttons stay at the bottom whether or not the progress
        // bar is there.
        rows.push_back(Spacer(0));
        rows.push_back(HStack(10, VAlign::center, std::move(buttons)));
        return VStack(16, HAlign::leading, std::move(rows))
            .padding(24)
            .frame(UpdateWindow::width, UpdateWindow::height, Alignment::top())
            .background(p.base200);
      },
      "UpdateWindow");
}

// `enabled` reads the updater each time it is called, not once at creation. It holds a reference,
// so the updater must outlive the command.
Command checkForUpdatesCommand(AppUpdater& updater, std::function<void()> action) {
  return Command{
      .title = "Check for Updates…", .shortcut = "", .action = std::move(action), .enabled = [&updater] {
        return updater.canCheckForUpdates.get();
      }};
}

}  // namespace quarro::app
