// The stream window's content in the states a stream goes through, and the statistics panel over a picture.
#include <memory>

#include "quarro/platform/ui/Builders.hpp"

#include "AppShotFeatures.hpp"
#include "streaming/window/SessionVideoView.hpp"
#include "streaming/window/StatsOverlayView.hpp"

namespace quarro::testing::appshots {

namespace {

// The window's content over a stream that stands in `status` (nothing is started).
ShotPage windowPage(std::string name, std::string summary, app::StreamStatus status) {
  return {.name = std::move(name),
          .summary = std::move(summary),
          .open = [status](ShotContext& c) -> std::function<ui::View()> {
            app::StreamServices env;
            env.main = c.main;
            env.clock = c.clock;
            auto stream = std::make_shared<app::StreamController>(env);
            stream->status.set(status);
            return [stream] { return ui::View(app::SessionVideoView{stream.get(), [] {}}); };
          }};
}

// The statistics panel as the window shows it: over the picture, 12 points from its corner. The stand-in
// desktop is bright in the light rendering and dark in the dark one, so the two show the panel over either
// kind of picture.
ShotPage statsPage(std::string name, std::string summary, app::StreamStats stats) {
  return {.name = std::move(name),
          .summary = std::move(summary),
          .open = [stats](ShotContext&) -> std::function<ui::View()> {
            return [stats] {
              auto picture = ui::RadialGradient::colors(
                  {ui::Color::dynamic(0x3A6EA5, 0xDCE8F5), ui::Color::dynamic(0x1B2F4A, 0x9DB8D6),
                   ui::Color::dynamic(0x0B0F17, 0x5B7FA6)},
                  ui::UnitPoint{0.7, 0.35}, 0, 900);
              return ui::ZStack(ui::Alignment::topLeading(), ui::View(picture),
                                ui::View(app::StatsOverlayView{stats, 60}).padding(12))
                  .fill();
            };
          }};
}

}  // namespace

void addStreamingShots(ShotRegistry& shots, ShotFakes&) {
  shots.add(windowPage("streaming-window-connecting", "the stream window while the stream connects",
                       app::StreamStatus::connecting()));
  shots.add(windowPage("streaming-window-reconnecting", "the stream window during the second reconnection",
                       app::StreamStatus::reconnecting(2)));
  shots.add(windowPage("streaming-window-failed", "the stream window after the RTSP handshake failed",
                       app::StreamStatus::failed("RTSP_HANDSHAKE", 5)));
  shots.add(windowPage("streaming-window-ended", "the stream window after the host ended the session",
                       app::StreamStatus::terminated(-1)));
  app::StreamStats good;
  good.streamWidth = 2560;
  good.streamHeight = 1440;
  good.codec = "HEVC";
  good.incomingFps = 59.9;
  good.decodeFps = 59.9;
  good.renderFps = 59.8;
  good.decodeMs = 2.4;
  good.renderMs = 0.8;
  good.rttMs = 18.2;
  good.avgBitrateMbps = 31.5;
  good.audioChannels = 2;
  good.connectionStatus = 0;
  shots.add(statsPage("streaming-stats-overlay",
                      "the statistics panel over the picture of a running 1440p stream", good));
  // The host says the link is poor: frames arrive late and fewer than asked for.
  auto poor = good;
  poor.incomingFps = 38.4;
  poor.decodeFps = 38.1;
  poor.renderFps = 37.9;
  poor.rttMs = 142.7;
  poor.avgBitrateMbps = 9.8;
  poor.connectionStatus = 1;
  shots.add(statsPage("streaming-stats-overlay-poor",
                      "the statistics panel with the POOR verdict of a struggling 1440p stream", poor));
}

}  // namespace quarro::testing::appshots
