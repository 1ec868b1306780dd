#include "shell/UpdateWindow.hpp"

#include "design/LogoMark.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;
using State = AppUpdater::State;

View UpdateWindow::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto& p = palette(ctx.environment());
        bool busy = d.state == State::checking || d.state == State::downloading;
        std::vector<View> buttons{Spacer(0)};
        if (d.state == State::upToDate || d.state == State::failed)
          buttons.push_back(
              PillButton{.title = "Check Again", .kind = PillButton::Kind::outline(), .action = d.onCheck});
        if (d.state == State::available || d.state == State::downloading)
          buttons.push_back(PillButton{.title = "Install",
                                       .kind = PillButton::Kind::filled(p.primary),
                                       .isLoading = d.state == State::downloading,
                                       .loadingTitle = "Installing…",
                                       .action = d.onInstall});
        buttons.push_back(PillButton{
            .title = "Close", .kind = PillButton::Kind::outline(), .disabled = busy, .action = d.onClose});
        return VStack(16, HAlign::leading,
                      HStack(12, VAlign::center, LogoMark{32},
                             Text("Software Update")
                                 .font(Font::system(15, FontWeight::semibold))
                                 .foregroundColor(p.content)),
                      Text(d.message)
                          .font(Font::system(13))
                          .foregroundColor(p.muted)
                          .fillWidth(Alignment::leading()),
                      HStack(std::move(buttons), VAlign::center, 8))
            .padding(24)
            .width(UpdateWindow::width)
            .fillHeight(Alignment::top())
            .background(p.base100);
      },
      "UpdateWindow");
}

Command checkForUpdatesCommand(AppUpdater& updater, std::function<void()> action) {
  return Command{
      .title = "Check for Updates…", .shortcut = "", .action = std::move(action), .enabled = [&updater] {
        return updater.canCheckForUpdates.get();
      }};
}

}  // namespace quarro::app
