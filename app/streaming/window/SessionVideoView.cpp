/*
 * Turns a stream's status into one view: the picture while connected with a decoder at hand, a
 * closing message once it ended or failed, and a progress line otherwise. The body reads the
 * status through a model kept as component state, and the chosen content goes on a black ground.
 * Actions coming back from the picture either call the close callback or flip the statistics
 * panel, which is a component of its own laid over the picture. The stream is held as a plain
 * pointer and used without a null check, so it must be set and must outlive the view.
 */
#include "streaming/window/SessionVideoView.hpp"

#include "quarro/platform/ui/Builders.hpp"

#include "design/Palette.hpp"
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"
#include "streaming/window/StatsOverlayView.hpp"
#include "streaming/window/StreamWindowModel.hpp"
#include "streaming/window/VideoLayerView.hpp"

namespace quarro::app {

namespace ui = platform::ui;

namespace {

const ui::Color messageColor = ui::Color::white().opacity(0.8);

// The button fills the width it is offered, and the outer limit stops it at 200.
ui::View actionButton(const std::string& title, const std::function<void()>& action) {
  const auto& palette = Palette::standard();
  return ui::View(PrimaryButton{.title = title,
                                .color = palette.primary,
                                .foreground = palette.primaryContent,
                                .fillsWidth = true,
                                .action = action})
      .maxWidth(200);
}

ui::View message(const std::string& text, const std::function<void()>& onClose) {
  return ui::VStack(12, ui::Text(text).font(TypeScale::subheadline()).foregroundColor(messageColor),
                    actionButton("Close", onClose));
}

// The statistics of the running stream at a scale, rebuilt as the provider publishes.
ui::View statsPanel(StreamController* stream, double scale) {
  // The statistics are read inside this inner component rather than in the body, so a new snapshot
  // rebuilds the panel and not the picture below it.
  return ui::Component(
      [stream, scale](ui::BuildContext&) {
        // The verdict needs a target rate even before there is a configuration, hence 60.
        const int fps = stream->lastConfig() ? stream->lastConfig()->fps : 60;
        return ui::View(StatsOverlayView{stream->stats()->stats.get(), fps, scale});
      },
      "StatsOverlayPanel");
}

}  // namespace

std::string SessionVideoView::statusText(const StreamStatus& status) {
  if (auto r = status.as<StreamStatus::Reconnecting>())
    return "Reconnecting… (attempt " + std::to_string(r->attempt) + ")";
  // Covers every status but reconnecting, including connected while the decoder is not there yet.
  return "Connecting…";
}

ui::View SessionVideoView::withPanel(ui::View picture, const std::function<ui::View(double scale)>& panel) {
  // Laid over the picture, the panel keeps its own size and hangs from the top; the first scale whose panel
  // fits is shown, the smallest when none does.
  std::vector<ui::View> sizes;
  // Largest first, since the first that fits wins. The margin shrinks with the panel: 12 at scale
  // 1, 6 at 0.5. `panel` is called for all seven scales each time, so it should stay cheap and
  // free of side effects.
  for (double scale : {1.0, 0.85, 0.7, 0.6, 0.5, 0.4, 0.3})
    sizes.push_back(panel(scale).fixedSize().padding(12 * scale));
  // The frame stretches over the whole picture to reach its corner, so without hit testing off it
  // would keep pointer input from the picture.
  return picture.overlay(
      ui::ViewThatFits(std::move(sizes))
          .frame(ui::FrameSpec{
              .maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading()})
          .allowsHitTesting(false),
      ui::Alignment::topLeading());
}

ui::View SessionVideoView::body() const {
  // The build closure takes a copy, as it can run after this view value is gone.
  auto self = *this;
  return ui::Component(
      [self](ui::BuildContext& ctx) {
        auto showStats = ctx.state(false);
        auto* stream = self.stream;
        // Read through the model, so the content is built again only when what it shows changed.
        auto model = ctx.state(std::make_shared<StreamWindowModel>(*stream)).get();
        const auto status = model->status.get();
        const auto decoder = model->decoder.get();
        ui::View content;
        // Connected alone is not enough: without a decoder the last branch keeps the progress line
        // and Cancel on screen.
        if (status.is<StreamStatus::Connected>() && decoder) {
          auto onClose = self.onClose;
          ui::View picture = VideoLayerView{
              .decoder = decoder,
              .sink = stream->inputForwarder(),
              .streamWidth = model->streamWidth.get(),
              .streamHeight = model->streamHeight.get(),
              .onAction =
                  [onClose, showStats](TStreamHostAction action) {
                    // Quit and end both just close from here, and an empty callback is allowed.
                    // Actions not named here are ignored.
                    if (action == TStreamHostAction::quit || action == TStreamHostAction::end) {
                      if (onClose) onClose();
                    } else if (action == TStreamHostAction::toggleOverlay) {
                      showStats.set(!showStats.get());
                    }
                  },
              .hostCursor = model->hostCursor.get(),
          };
          content = showStats.get()
                        ? withPanel(picture, [stream](double scale) { return statsPanel(stream, scale); })
                        : picture;
        } else if (auto ended = status.as<StreamStatus::Terminated>()) {
          content = message("Session ended (code " + std::to_string(ended->code) + ").", self.onClose);
        } else if (auto failed = status.as<StreamStatus::Failed>()) {
          content = message("Session failed (" + failed->stage + ").", self.onClose);
        } else {
          content = ui::VStack(
              12, ui::View(ui::ProgressView()).tint(Palette::standard().primary),
              ui::Text(statusText(status)).font(TypeScale::subheadline()).foregroundColor(messageColor),
              actionButton("Cancel", self.onClose));
        }
        return ui::ZStack(ui::Rectangle().fill(ui::Color::black()), content).fill();
      },
      "SessionVideoView");
}

}  // namespace quarro::app
